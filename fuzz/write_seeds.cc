// Writes the hostile archives as seed files for the fuzzer: write_seeds <folder>.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hostile_archives.h"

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
  return 0;
}
