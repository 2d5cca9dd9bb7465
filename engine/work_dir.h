#pragma once
// The private folder of one rewrite in the system's temporary folder, named "fontpatch_"
// and a random part. It holds the file "lock", locked for the folder's whole life, so that
// a later rewrite can tell the folder of a run that ended without removing it (killed,
// or cut off by closing the window) from one that is still at work.
#include <filesystem>

#include "platform/file.h"
#include "engine/temp_dir.h"

namespace qm {

class WorkDir {
 public:
  // Throws std::system_error or filesystem_error when the folder cannot be made.
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  // Removes the folder with all its contents, errors ignored.
  void remove() noexcept;

 private:
  TempDir dir_;
  platform::Fd lock_;
};

// Removes the work folders in the temporary folder whose lock no open file holds: those
// of runs that have ended. Only folders of this user that hold a regular file "lock" are
// touched. Errors are ignored.
void remove_ended_work_dirs() noexcept;

}  // namespace qm
