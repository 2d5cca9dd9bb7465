#pragma once
// The one way the engine replaces a file beside a client archive (the rewritten archive,
// the ".bak" copy): the content goes to a fresh file under the fixed name `<target><suffix>`,
// which is flushed to disk and renamed over the target in one step, after which the folder
// is flushed. The target is therefore absent or old until the rename and complete after it.
// The fresh file takes the permission bits of the file it stands for and, as far as the
// process may, its owner and group, whatever the umask. Until commit() has renamed it,
// leaving the scope removes it.
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/file.h"

namespace qm {

class AtomicFile {
 public:
  // Whatever stands at the fresh file's name (a file an interrupted run left, a planted
  // link) is removed, never followed; the file is then created exclusively with the
  // permissions and owner of `like`. Throws filesystem_error when that fails.
  AtomicFile(std::filesystem::path target, std::string_view suffix, const platform::FileStatus& like);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The fresh file, open for writing.
  const platform::Fd& fd() const { return fd_; }

  // Flushes the fresh file, runs `before_rename` (what throws there abandons the file),
  // renames it over the target and flushes the folder. Once renamed, nothing throws.
  void commit(const std::function<void()>& before_rename = {});

 private:
  std::filesystem::path target_;
  std::filesystem::path fresh_;
  platform::Fd fd_;
};

}  // namespace qm
