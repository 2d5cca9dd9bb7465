// Packs and extracts a generated tree of about 256 MiB and prints MB/s and peak memory
// beside SHA-256 (sha256sum, or shasum -a 256 where that is missing, as on macOS) and cp -r
// of the same tree. Each step runs in its own process.
//
//   asar_bench [work-dir]        the whole run (default: a fresh folder under /tmp)
//   asar_bench pack SRC OUT      one step, used by the run itself
//   asar_bench extract ASAR DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "asar/asar.h"
#include "measure.h"

namespace fs = std::filesystem;

namespace {

constexpr int BIG_FILES = 22;
constexpr std::size_t BIG_SIZE = 8 << 20;
constexpr int SMALL_FILES = 20000;
constexpr int SMALL_PER_DIR = 200;
constexpr int RUNS = 5;

// Incompressible, reproducible bytes.
struct Bytes {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint64_t next() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  }
  void fill(std::string& out) {
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
      std::uint64_t v = next();
      std::memcpy(out.data() + i, &v, 8);
    }
  }
};

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "d7", "f12.js": appended, since GCC 12 at -O3 takes "text" + std::string for an
// overlapping copy.
std::string numbered(std::string_view prefix, int n, std::string_view suffix = {}) {
  return std::string(prefix).append(std::to_string(n)).append(suffix);
}

std::uint64_t generate(const fs::path& tree) {
  Bytes gen;
  std::uint64_t total = 0;
  std::string buf(BIG_SIZE, '\0');
  fs::create_directories(tree / "big");
  for (int i = 0; i < BIG_FILES; ++i, total += buf.size()) {
    gen.fill(buf);
    write(tree / "big" / numbered("blob", i, ".bin"), buf);
  }
  for (int i = 0; i < SMALL_FILES; ++i) {
    fs::path dir = tree / "small" / numbered("d", i / SMALL_PER_DIR);
    if (i % SMALL_PER_DIR == 0) fs::create_directories(dir);
    buf.assign(1 + gen.next() % 8191, '\0');
    gen.fill(buf);
    total += buf.size();
    write(dir / numbered("f", i, ".js"), buf);
  }
  return total;
}

using qm::bench::Figure;

// The step's figure; a failed step ends the benchmark.
Figure measure_once(const std::vector<std::string>& argv) {
  Figure f = qm::bench::measure_once(argv);
  if (f.max_rss_kib < 0) throw std::runtime_error("step failed: " + argv[0] + " " + argv[1]);
  return f;
}

struct Step {
  const char* name;
  std::vector<std::string> argv;
  std::vector<fs::path> clean;  // the step's output, removed before each run
  Figure best{1e9, 0};
};

// RUNS rounds of every step in turn, so that a busy moment weighs on all of them alike;
// each keeps its fastest time and its largest peak memory.
void measure(std::vector<Step>& steps) {
  for (int round = 0; round < RUNS; ++round) {
    for (Step& step : steps) {
      for (const auto& p : step.clean) fs::remove_all(p);
      Figure f = measure_once(step.argv);
      step.best.seconds = std::min(step.best.seconds, f.seconds);
      step.best.max_rss_kib = std::max(step.best.max_rss_kib, f.max_rss_kib);
    }
  }
}

void print(const char* name, const Figure& f, std::uint64_t bytes) {
  std::printf("%-22s %8.3f s %9.1f MB/s %8.1f MiB peak RSS\n", name, f.seconds,
              static_cast<double>(bytes) / 1e6 / f.seconds, static_cast<double>(f.max_rss_kib) / 1024);
}

int run(const std::string& self, const fs::path& work) {
  fs::path tree = work / "tree";
  std::printf("generating %d files of %zu MiB and %d small files in %s\n", BIG_FILES, BIG_SIZE >> 20,
              SMALL_FILES, tree.c_str());
  std::uint64_t bytes = generate(tree);
  std::printf("tree: %.1f MiB in %d files; best of %d rounds, warm cache\n\n",
              static_cast<double>(bytes) / (1 << 20), BIG_FILES + SMALL_FILES, RUNS);
  std::string hash = "cd '" + tree.string() +
                     "' && if command -v sha256sum >/dev/null; then set -- sha256sum; else set -- shasum -a 256; fi"
                     " && find . -type f -print0 | xargs -0 \"$@\" >/dev/null";
  std::vector<Step> steps = {
      {"SHA-256 (all files)", {"sh", "-c", hash}, {}},
      {"cp -r", {"cp", "-r", tree.string(), (work / "copy").string()}, {work / "copy"}},
      {"pack (create_archive)", {self, "pack", tree.string(), (work / "a.asar").string()}, {work / "a.asar"}},
      {"extract", {self, "extract", (work / "a.asar").string(), (work / "out").string()}, {work / "out"}}};
  measure(steps);
  for (const Step& step : steps) print(step.name, step.best, bytes);
  const Figure& sha = steps[0].best;
  const Figure& cp = steps[1].best;
  const Figure& pack = steps[2].best;
  const Figure& extract = steps[3].best;
  std::printf("\npack    %.3f s vs SHA-256 + cp -r %.3f s: %s\n", pack.seconds, sha.seconds + cp.seconds,
              pack.seconds <= sha.seconds + cp.seconds ? "met" : "MISSED");
  std::printf("extract %.3f s vs cp -r %.3f s: %s\n", extract.seconds, cp.seconds,
              extract.seconds <= cp.seconds ? "met" : "MISSED");
  bool small = std::max(pack.max_rss_kib, extract.max_rss_kib) < 32 * 1024;
  std::printf("peak memory under 32 MiB: %s\n", small ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() == 4 && args[1] == "pack") return asar::create_archive(fs::path(args[2]), args[3]), 0;
    if (args.size() == 4 && args[1] == "extract") return asar::extract_archive(args[2], args[3]), 0;
    if (args.size() > 2) {
      std::fprintf(stderr, "usage: %s [work-dir] | pack SRC OUT | extract ASAR DIR\n", argv[0]);
      return 2;
    }
    return qm::bench::run_in_work_folder(args, "asar_bench", run);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asar_bench: %s\n", e.what());
    return 1;
  }
}
