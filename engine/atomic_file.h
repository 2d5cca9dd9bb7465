#pragma once
// A file written under a temporary name beside its target and renamed over the target by
// commit(), so the target is either absent/old or complete. Before the rename the data is
// flushed to disk; after it the folder is. If commit() is never reached the temporary file
// is removed. The temporary file is new (created exclusively, mode 0666 less the umask).
#include <filesystem>

#include "platform/file.h"

namespace qm {

class AtomicFile {
 public:
  // Throws filesystem_error when the temporary file cannot be created.
  explicit AtomicFile(std::filesystem::path target);
  // The same under the fixed temporary name `temp`, for a target written at most once: a
  // file that an interrupted earlier run left there is removed first, so it cannot pile up.
  AtomicFile(std::filesystem::path target, std::filesystem::path temp);
  ~AtomicFile();
  AtomicFile(AtomicFile&&) = delete;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The temporary file, open for writing.
  const platform::Fd& fd() const { return fd_; }
  // Flushes, closes and renames into place, replacing what is at the target.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  platform::Fd fd_;
};

}  // namespace qm
