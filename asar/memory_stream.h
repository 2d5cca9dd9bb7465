#pragma once
// An in-memory byte stream over bytes it owns.
#include <string>

#include "asar/stream.h"

namespace asar {

class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  std::size_t read_into(std::span<char> buf) override;
  // Positions past the end are allowed (reads there give nothing); before 0 throws
  // ValueError.
  std::int64_t seek(std::int64_t offset, int whence = 0) override;
  const std::string& bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
  std::int64_t pos_ = 0;
};

}  // namespace asar
