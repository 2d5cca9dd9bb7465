// Reads archive headers of a few hard shapes and prints, for each, the header's size, the
// time to read it and the peak memory that reading took above a process that reads an
// empty archive. Each read runs in its own process; nothing of the body is touched.
//
//   header_bench [work-dir]   the whole run (default: a fresh folder under /tmp)
//   header_bench read ASAR    one read, used by the run itself
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "asar/asar.h"
#include "measure.h"
#include "raw_archive.h"

namespace fs = std::filesystem;

namespace {

constexpr int RUNS = 3;
// Old readers took minutes and gigabytes on some of these shapes.
constexpr qm::bench::Limits LIMITS{600, 8192};

std::string file_entry(const std::string& name, long offset, bool integrity) {
  std::string out = "\"" + name + "\":{";
  if (integrity) {
    const std::string hex(64, 'c');
    out += R"("integrity":{"algorithm":"SHA256","hash":")" + hex + R"(","blockSize":4194304,"blocks":[")" + hex +
           R"("]},)";
  }
  return out + R"("offset":")" + std::to_string(offset) + R"(","size":1})";
}

std::string numbered(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "file-%07d.js", i);
  return name;
}

// `count` files in one listing, the first name repeated at the end when `repeat`.
std::string flat(int count, bool repeat, bool integrity) {
  std::string files;
  // Appended: GCC 12 at -O3 takes "text" + std::string for an overlapping copy.
  for (int i = 0; i < count; ++i) files.append(i ? "," : "").append(file_entry(numbered(i), i, integrity));
  if (repeat) files.append(",").append(file_entry(numbered(0), count, integrity));
  return R"({"files":{)" + files + "}}";
}

// `count` empty files below one folder whose name has `name_length` bytes.
std::string long_folder(int count, std::size_t name_length) {
  std::string files;
  for (int i = 0; i < count; ++i) files.append(i ? "," : "").append(file_entry(numbered(i), 0, false));
  return R"({"files":{")" + std::string(name_length, 'n') + R"(":{"files":{)" + files + "}}}}";
}

// `depth` folders each inside the last, each name of `name_length` bytes, one file at the bottom.
std::string chain(int depth, std::size_t name_length) {
  std::string open, close;
  const std::string folder = "\"" + std::string(name_length, 'd') + R"(":{"files":{)";
  for (int i = 0; i < depth; ++i) open += folder, close += "}}";
  return R"({"files":{)" + open + file_entry("f", 0, false) + close + "}}";
}

struct Shape {
  const char* name;
  std::function<std::string()> header;
};

const std::vector<Shape> SHAPES = {
    {"200k entries, one listing", [] { return flat(200000, false, false); }},
    {"same, one key repeated", [] { return flat(200000, true, false); }},
    {"100k files, 100 kB folder name", [] { return long_folder(100000, 100000); }},
    {"2000 folders of 1 kB names", [] { return chain(2000, 1000); }},
    {"50k entries with integrity", [] { return flat(50000, false, true); }},
};

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + p.string());
}

// The fastest time and the largest peak of RUNS reads; one failed read ends the rounds.
qm::bench::Figure best_of(const std::string& self, const fs::path& archive) {
  qm::bench::Figure best{1e9, 0};
  for (int round = 0; round < RUNS; ++round) {
    qm::bench::Figure f = qm::bench::measure_once({self, "read", archive.string()}, LIMITS);
    if (f.max_rss_kib < 0) return f;
    best.seconds = std::min(best.seconds, f.seconds);
    best.max_rss_kib = std::max(best.max_rss_kib, f.max_rss_kib);
  }
  return best;
}

int run(const std::string& self, const fs::path& work) {
  const fs::path empty = work / "empty.asar";
  write(empty, qm::tools::archive_bytes(R"({"files":{}})"));
  const qm::bench::Figure base = best_of(self, empty);
  if (base.max_rss_kib < 0) throw std::runtime_error("reading an empty archive failed");
  std::printf("baseline (empty archive): %.1f MiB peak RSS; best of %d rounds, warm cache\n\n",
              static_cast<double>(base.max_rss_kib) / 1024, RUNS);
  std::printf("%-32s %10s %10s %12s %14s\n", "shape", "header MB", "read s", "peak MiB", "bytes/byte");
  for (const Shape& shape : SHAPES) {
    const fs::path archive = work / "shape.asar";
    const std::string header = shape.header();
    write(archive, qm::tools::archive_bytes(header));
    const qm::bench::Figure f = best_of(self, archive);
    const double mb = static_cast<double>(header.size()) / 1e6;
    if (f.max_rss_kib < 0) {
      std::printf("%-32s %10.2f   failed or passed %u s / %lu MiB\n", shape.name, mb, LIMITS.seconds,
                  LIMITS.memory_mib);
      continue;
    }
    const double above = static_cast<double>(f.max_rss_kib - base.max_rss_kib) * 1024;
    std::printf("%-32s %10.2f %10.3f %12.1f %14.2f\n", shape.name, mb, f.seconds,
                static_cast<double>(f.max_rss_kib) / 1024, above / static_cast<double>(header.size()));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() == 3 && args[1] == "read") {
      asar::with_archive(args[2], "r", [](asar::AsarArchive&) {});
      return 0;
    }
    if (args.size() > 2) {
      std::fprintf(stderr, "usage: %s [work-dir] | read ASAR\n", argv[0]);
      return 2;
    }
    return qm::bench::run_in_work_folder(args, "header_bench", run);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "header_bench: %s\n", e.what());
    return 1;
  }
}
