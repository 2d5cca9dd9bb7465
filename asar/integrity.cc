#include "asar/integrity.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "asar/file_stream.h"

namespace asar {
namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

void check(int ok) {
  if (ok != 1) throw std::runtime_error("SHA-256 digest failed");
}

Ctx new_sha256() {
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx) throw std::bad_alloc();
  check(EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr));
  return ctx;
}

std::string hex_final(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  check(EVP_DigestFinal_ex(ctx, md, &len));
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

Ctx copy_of(const EVP_MD_CTX* ctx) {
  Ctx out(EVP_MD_CTX_new());
  if (!out) throw std::bad_alloc();
  check(EVP_MD_CTX_copy_ex(out.get(), ctx));
  return out;
}

std::string hex_sha256(std::span<const char> bytes) {
  Ctx ctx = new_sha256();
  check(EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()));
  return hex_final(ctx.get());
}

std::span<char> block_buffer() {
  thread_local std::vector<char> buf(BLOCK_SIZE);
  return buf;
}

}  // namespace

std::pair<IntegrityRecord, std::int64_t> get_reader_integrity(Stream& reader) {
  Ctx whole = new_sha256();
  auto blocks = nlohmann::ordered_json::array();
  std::int64_t size = 0;
  reader.seek(0, 0);
  std::span<char> buf = block_buffer();
  while (std::size_t n = reader.read_into(buf)) {
    size += static_cast<std::int64_t>(n);
    check(EVP_DigestUpdate(whole.get(), buf.data(), n));
    // The first block's digest is the whole digest so far: no second pass over it.
    blocks.push_back(blocks.empty() ? hex_final(copy_of(whole.get()).get())
                                    : hex_sha256(buf.first(n)));
  }
  IntegrityRecord record;
  record["algorithm"] = ALGORITHM;
  record["hash"] = hex_final(whole.get());
  record["blockSize"] = BLOCK_SIZE;
  record["blocks"] = std::move(blocks);
  return {std::move(record), size};
}

IntegrityRecord get_file_integrity(const std::filesystem::path& file_path) {
  FileStream file(file_path, FileStream::Mode::read);
  return get_reader_integrity(file).first;
}

}  // namespace asar
