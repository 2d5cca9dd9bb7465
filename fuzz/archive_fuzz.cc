// libFuzzer target: an arbitrary archive is extracted into a fresh folder inside a
// private sandbox and packed back. It aborts when a failure is of no kind the archive
// library may raise, when anything appears outside the destination, when an extracted
// tree holds a link that leads out of it, or when packing the tree and extracting the
// result again does not give the same tree.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "asar/asar.h"
#include "failure_kind.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;
using qm::tools::FailureKind;

fs::path sandbox;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "archive_fuzz: %s\n", what.c_str());
  std::abort();
}

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs `step` and returns the kind of its failure; aborts on a kind the library must not raise.
FailureKind attempt(const char* step, const std::function<void()>& work) {
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  std::string message;
  const FailureKind kind = qm::tools::kind_of(failure, &message);
  if (kind == FailureKind::other) fault(std::string(step) + " failed with a foreign error: " + message);
  return kind;
}

void expect_nothing_outside(const fs::path& run) {
  const auto stray = qm::tools::unexpected_entries(
      run, {"in.asar", "re.asar"}, {"in.asar.unpacked", "up1/up2/up3/up4/dest", "again"});
  if (!stray.empty()) fault("created outside the destination: " + stray.front());
}

void expect_links_inside(const fs::path& dir) {
  const auto out = qm::tools::links_leading_out(dir);
  if (!out.empty()) fault("extracted link leads out of the destination: " + out.front());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "qm-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fault("cannot make the sandbox");
  sandbox = fs::canonical(pattern);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path run = sandbox / "run";
  fs::remove_all(run);
  const fs::path archive = run / "in.asar", dest = run / "up1/up2/up3/up4/dest";
  write(archive, std::string_view(reinterpret_cast<const char*>(data), size));
  // The side files of the real fixtures, so that unpacked entries can be found.
  for (const char* name : {"a.txt", "atom.png", "unpacked.ico", "dir/a.txt"}) write(archive.string() + ".unpacked/" + name, name);

  const FailureKind extracted = attempt("extract", [&] { asar::extract_archive(archive, dest); });
  expect_nothing_outside(run);
  if (extracted != FailureKind::none) return 0;
  expect_links_inside(dest);

  const fs::path repacked = run / "re.asar", again = run / "again";
  if (attempt("pack", [&] { asar::create_archive(dest, repacked); }) != FailureKind::none) return 0;
  const FailureKind second = attempt("extract again", [&] { asar::extract_archive(repacked, again); });
  if (second != FailureKind::none) fault("an archive packed from an extracted tree does not extract");
  if (qm::tools::tree_of(dest) != qm::tools::tree_of(again)) fault("packing an extracted tree and extracting it again changed it");
  return 0;
}
