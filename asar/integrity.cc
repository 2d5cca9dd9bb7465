/*
 * Computes SHA-256 records of streams with OpenSSL and converts them to and from JSON. Content is
 * read one block at a time into a per-thread buffer; each block extends a running digest of the
 * whole and gets a digest of its own. A JSON value in the standard form becomes raw digests, while
 * other values stay as they are, so either kind can be turned back into JSON. A failing OpenSSL
 * call ends in an exception, and the owning pointers free the contexts on the way out.
 */
#include "asar/integrity.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "asar/file_stream.h"

namespace asar {
namespace {

using Json = nlohmann::ordered_json;

struct CtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

void check(int ok) {
  if (ok != 1) throw std::runtime_error("SHA-256 digest failed");
}

Ctx new_ctx() {
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx) throw std::bad_alloc();
  return ctx;
}

Ctx new_sha256() {
  Ctx ctx = new_ctx();
  check(EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr));
  return ctx;
}

Digest final_digest(EVP_MD_CTX* ctx) {
  Digest out{};
  check(EVP_DigestFinal_ex(ctx, out.data(), nullptr));
  return out;
}

// The digest of what `ctx` has seen so far, leaving `ctx` running.
Digest digest_so_far(const EVP_MD_CTX* ctx) {
  // Finalizing ends a context, so a copy is finalized and the original can still take updates.
  Ctx copy = new_ctx();
  check(EVP_MD_CTX_copy_ex(copy.get(), ctx));
  return final_digest(copy.get());
}

Digest sha256(std::span<const char> bytes) {
  Ctx ctx = new_sha256();
  check(EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()));
  return final_digest(ctx.get());
}

constexpr char HEX[] = "0123456789abcdef";


// Digit values of lower-case hexadecimal, -1 elsewhere (this library writes lower case).
constexpr std::array<signed char, 256> HEX_VALUES = [] {
  std::array<signed char, 256> out{};
  // Zero is a real digit value, so non-digits need a different mark.
  out.fill(-1);
  for (int i = 0; i < 16; ++i) out[static_cast<unsigned char>(HEX[i])] = static_cast<signed char>(i);
  return out;
}();

// char may be signed; without the cast a byte above 0x7F would index before the table.
int hex_value(char c) { return HEX_VALUES[static_cast<unsigned char>(c)]; }

std::optional<Digest> from_hex(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return digest_from_hex(value.get_ref<const std::string&>());
}

std::span<char> block_buffer() {
  // Allocated on a thread's first call and reused afterwards. Each call hands out the same memory,
  // so a stream that hashed other content on this thread inside its read_into would overwrite the
  // block being read.
  thread_local std::vector<char> buf(BLOCK_SIZE);
  return buf;
}

}  // namespace

std::string digest_hex(const Digest& digest) {
  std::string out;
  out.reserve(64);
  for (unsigned char c : digest) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

std::optional<Digest> digest_from_hex(std::string_view text) {
  // The exact length keeps the index 2 * i + 1 within the text, at most 63.
  if (text.size() != 64) return std::nullopt;
  Digest out{};
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "af" gives 10 << 4 | 15 = 175.
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

Json IntegrityRecord::to_json() const {
  Json blocks_json = Json::array();
  for (const Digest& d : blocks) blocks_json.push_back(digest_hex(d));
  Json record;
  // ordered_json keeps insertion order, so the order of these assignments is the key order in the
  // text.
  record["algorithm"] = ALGORITHM;
  record["hash"] = digest_hex(hash);
  record["blockSize"] = BLOCK_SIZE;
  record["blocks"] = std::move(blocks_json);
  return record;
}

std::optional<IntegrityRecord> IntegrityRecord::from_json(const Json& value) {
  // A record has no place for a further member and would lose it when written back, so such a
  // value is not taken as a record.
  if (!value.is_object() || value.size() != 4) return std::nullopt;
  auto algorithm = value.find("algorithm");
  if (algorithm == value.end() || *algorithm != ALGORITHM) return std::nullopt;
  auto size = value.find("blockSize");
  auto blocks = value.find("blocks");
  std::optional<Digest> hash = value.contains("hash") ? from_hex(value["hash"]) : std::nullopt;
  if (!hash || size == value.end() || !size->is_number_integer() || *size != BLOCK_SIZE ||
      blocks == value.end() || !blocks->is_array()) {
    return std::nullopt;
  }
  IntegrityRecord out{*hash, {}};
  for (const Json& b : *blocks) {
    std::optional<Digest> d = from_hex(b);
    // One unreadable block digest rejects the whole value, never just that block.
    if (!d) return std::nullopt;
    out.blocks.push_back(*d);
  }
  return out;
}

Json integrity_json(const Integrity& integrity) {
  if (const auto* record = std::get_if<IntegrityRecord>(&integrity)) return record->to_json();
  return std::get<Json>(integrity);
}

Integrity integrity_from_json(Json value) {
  // from_json only reads its argument, so value is still whole for the return below.
  if (auto record = IntegrityRecord::from_json(value)) return std::move(*record);
  return value;
}

std::pair<IntegrityRecord, std::int64_t> integrity_to_end(Stream& reader) {
  Ctx whole = new_sha256();
  IntegrityRecord record;
  std::int64_t size = 0;
  std::span<char> buf = block_buffer();
  // With 4 MiB blocks, 10 MiB is read as 4, 4 and 2, and the short third read ends the loop.
  for (std::size_t n = buf.size(); n == buf.size();) {
    // A short read is the end: streams fill the buffer unless they end first.
    n = reader.read_into(buf);
    // Reached for empty content or an exact multiple: 8 MiB gives two full reads and then 0.
    // Leaving here keeps an empty block out of the record.
    if (n == 0) break;
    size += static_cast<std::int64_t>(n);
    check(EVP_DigestUpdate(whole.get(), buf.data(), n));
    // The first block's digest is the whole digest so far: no second pass over it.
    record.blocks.push_back(record.blocks.empty() ? digest_so_far(whole.get()) : sha256(buf.first(n)));
  }
  record.hash = final_digest(whole.get());
  return {std::move(record), size};
}

std::pair<IntegrityRecord, std::int64_t> get_reader_integrity(Stream& reader) {
  reader.seek(0, 0);
  return integrity_to_end(reader);
}

IntegrityRecord get_file_integrity(const std::filesystem::path& file_path) {
  // A file just opened stands at its start.
  FileStream file(file_path, FileStream::Mode::read);
  return integrity_to_end(file).first;
}

}  // namespace asar
