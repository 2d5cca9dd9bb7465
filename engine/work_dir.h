#pragma once
// The private folder of one rewrite in the system's temporary folder, named "fontpatch_"
// and a random part. It holds the file "lock", which carries this tool's mark and is locked
// for the folder's whole life, so that a later rewrite can tell the folder of a run that
// ended without removing it (killed, or cut off by closing the window) from one that is
// still at work, and both from a folder that only shares the name.
#include <filesystem>
#include <string_view>
#include <utility>

#include "engine/stop.h"
#include "engine/temp_dir.h"
#include "platform/file.h"

namespace qm {

// The whole content of a work folder's "lock".
inline constexpr std::string_view WORK_DIR_MARK = "Quellmarigold work folder\n";

class WorkDir {
 public:
  // First removes the work folders of runs that have ended: those whose marked lock no
  // open file holds, and those that a run killed while making or removing its folder left
  // empty or holding only its part-written lock. Nothing else is touched. Making and
  // sweeping hold the temporary folder's lock, waiting for it as `stop` allows, so that
  // no run meets another's half-made folder. Throws std::system_error or filesystem_error
  // when the folder cannot be made.
  explicit WorkDir(const Stop& stop);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  // Removes the folder with all its contents, errors ignored.
  void remove() noexcept;

 private:
  explicit WorkDir(std::pair<TempDir, platform::Fd> made) noexcept;

  TempDir dir_;
  platform::Fd lock_;
};

}  // namespace qm
