#pragma once
// The archive library's own failure kinds. File-system failures are not wrapped: they
// reach the caller as std::filesystem::filesystem_error or std::system_error carrying
// the errno, so that callers can tell refused access (EACCES, EPERM) apart.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace asar {

// Base of every failure the library raises itself.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An invalid value: a malformed or hostile archive, a refused path, a bad argument.
class ValueError : public Error {
 public:
  using Error::Error;
};

// Something that should exist does not; carries the missing path (inside the archive
// or on disk).
class NotFoundError : public Error {
 public:
  explicit NotFoundError(std::filesystem::path path)
      : Error("not found: " + path.string()), path_(std::move(path)) {}
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// A name missing from a map: an ancestor in the node lookup, a key in a header.
class KeyError : public Error {
 public:
  explicit KeyError(std::string key) : Error("missing key: " + key), key_(std::move(key)) {}
  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
};

// A value outside the range an operation can handle.
class OutOfRangeError : public Error {
 public:
  using Error::Error;
};

}  // namespace asar
