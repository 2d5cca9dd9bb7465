#pragma once
#include <filesystem>
#include <string>

namespace qm {

// A new private directory (mode 0700) in the system's temporary folder, named `prefix`
// followed by a random part. It is removed with all its contents when the object ends or
// remove() is called, errors ignored. Move-only. Construction throws std::system_error.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void remove() noexcept;

 private:
  std::filesystem::path path_;
};

}  // namespace qm
