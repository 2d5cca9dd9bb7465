// Writes seed files for the fuzzer: the hostile archives, and small random archives whose
// names and link targets are made of the pieces that escapes are made of ("..", "/", NUL
// bytes, long runs): write_seeds <folder>.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostile_archives.h"
#include "raw_archive.h"

namespace {

constexpr int RANDOM_SEEDS = 300;

// Pieces of names and targets, as they stand in JSON text.
const std::vector<std::string> PIECES = {
    "a", "b", "..", ".", "/", "../", "/..", "\\u0000", "\\/", "\\u002e\\u002e", "\\u002f", "x", "\xC3\xA9",
    std::string(300, 'A'), std::string(5000, 'B'), "//", "./", "c1", "c2"};

struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint64_t next() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

std::string name_of(Random& r) {
  std::string out;
  for (std::size_t n = 1 + r.below(3); n > 0; --n) out += PIECES[r.below(PIECES.size())];
  return out;
}

// The members of a listing of up to four entries, folders at most `depth` deep.
std::string listing(Random& r, int depth) {
  std::string out;
  for (std::size_t n = r.below(5); n > 0; --n) {
    // Appended: GCC 12 at -O3 takes "text" + std::string for an overlapping copy.
    if (!out.empty()) out += ",";
    out.append("\"").append(name_of(r)).append("\":");
    switch (depth > 0 ? r.below(3) : 1 + r.below(2)) {
      case 0: out.append(R"({"files":{)").append(listing(r, depth - 1)).append("}}"); break;
      case 1: out.append(R"({"link":")").append(name_of(r)).append("\"}"); break;
      default:
        out.append(R"({"size":)").append(std::to_string(r.below(4))).append(R"(,"offset":")");
        out.append(std::to_string(r.below(4))).append("\"}");
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // The fuzzer's sandbox is made at run time; escapes aim at a fixed folder beside it.
  for (const auto& c : qm::tools::hostile_cases(std::filesystem::temp_directory_path() / "qm-victim")) {
    std::ofstream(dir / (c.name + ".asar"), std::ios::binary) << c.bytes;
  }
  Random r;
  for (int i = 0; i < RANDOM_SEEDS; ++i) {
    const std::string header = R"({"files":{)" + listing(r, 3) + "}}";
    std::ofstream(dir / ("names-" + std::to_string(i) + ".asar"), std::ios::binary)
        << qm::tools::archive_bytes(header, "0123");
  }
  return 0;
}
