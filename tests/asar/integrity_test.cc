#include "asar/integrity.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "asar/memory_stream.h"
#include "test_support.h"

namespace {

using asar::BLOCK_SIZE;

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  char out[2 * SHA256_DIGEST_LENGTH + 1];
  // Each call writes two digits and a terminator that the next call overwrites. The last
  // terminator lands in the extra byte of out, which is why it holds 2 * 32 + 1 = 65 characters.
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(out + 2 * i, 3, "%02x", md[i]);
  return out;
}

// Content with a different byte at every position modulo 251, so blocks differ.
std::string content(std::int64_t n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  // A block of 4194304 bytes is no multiple of 251: the remainder is 94, so the second block
  // starts with byte 94 where the first starts with 0.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

class Sizes : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(Sizes, RecordCoversTheWholeContentInBlocks) {
  std::string bytes = content(GetParam());
  asar::MemoryStream stream(bytes);
  stream.seek(GetParam() / 2);  // rewound first, wherever it stands
  auto [compact, size] = asar::get_reader_integrity(stream);
  nlohmann::ordered_json record = compact.to_json();
  EXPECT_EQ(size, GetParam());
  EXPECT_EQ(record["algorithm"], "SHA256");
  EXPECT_EQ(record["hash"], sha256_hex(bytes));
  EXPECT_EQ(record["blockSize"], 4194304);
  auto expected = nlohmann::ordered_json::array();
  // Empty content never enters the loop and expects an empty array. For BLOCK_SIZE + 1 there are
  // two hashes, the second over a single byte, because substr cuts the count at the end.
  for (std::int64_t at = 0; at < GetParam(); at += BLOCK_SIZE) {
    expected.push_back(sha256_hex(std::string_view(bytes).substr(at, BLOCK_SIZE)));
  }
  EXPECT_EQ(record["blocks"], expected);
  EXPECT_EQ(stream.read(), "") << "left at its end";
}

INSTANTIATE_TEST_SUITE_P(Cases, Sizes,
                         ::testing::Values(0, 1, 100, BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 1,
                                           2 * BLOCK_SIZE, 2 * BLOCK_SIZE + 7));

TEST(Integrity, RecordKeysInInsertionOrder) {
  asar::MemoryStream stream("abc");
  auto record = asar::get_reader_integrity(stream).first.to_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"algorithm", "hash", "blockSize", "blocks"}));
}

TEST(Integrity, FileRecordEqualsStreamRecord) {
  asar_test::Scratch tmp;
  asar_test::write_file(tmp / "f", content(5000));
  asar::MemoryStream stream(content(5000));
  EXPECT_EQ(asar::get_file_integrity(tmp / "f"), asar::get_reader_integrity(stream).first);
}

TEST(Integrity, MissingFileFailsWithTheOpenError) {
  asar_test::Scratch tmp;
  asar_test::expect_throw<std::filesystem::filesystem_error>([&] { asar::get_file_integrity(tmp / "missing"); },
                                                             [&](const auto& e) {
                                                               EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
                                                               EXPECT_EQ(e.path1(), tmp / "missing");
                                                             });
}

// Standard records read from a header are kept compactly and give back the same
// object; anything else is kept as it was.
TEST(Integrity, HeaderValuesRoundTrip) {
  asar::MemoryStream stream(content(BLOCK_SIZE + 3));
  nlohmann::ordered_json standard = asar::get_reader_integrity(stream).first.to_json();
  nlohmann::ordered_json upper = standard;
  // The right length but upper case letters. Kept as digest bytes it would come back in lower
  // case, so it has to stay plain JSON.
  upper["hash"] = std::string(64, 'A');
  nlohmann::ordered_json extra = standard;
  extra["more"] = 1;
  nlohmann::ordered_json other_size = standard;
  other_size["blockSize"] = 1024;
  for (const auto& value : {standard, upper, extra, other_size, nlohmann::ordered_json("text"),
                            nlohmann::ordered_json::array(), nlohmann::ordered_json{{"hash", "h"}},
                            nlohmann::ordered_json{{"algorithm", 1}, {"hash", 2}, {"blockSize", 3}, {"blocks", 4}}}) {
    asar::Integrity kept = asar::integrity_from_json(value);
    EXPECT_EQ(asar::integrity_json(kept), value);
    // Only the first value equals standard, so only that one may become an IntegrityRecord. The
    // last has all four keys but numbers in them, and must be kept as it is.
    EXPECT_EQ(std::holds_alternative<asar::IntegrityRecord>(kept), value == standard) << value;
  }
}

}  // namespace
