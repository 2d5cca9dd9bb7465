#pragma once
// The table of hostile archive files: each must be refused with a clear error, and
// nothing it holds may land outside the folder it is extracted to.
#include <filesystem>
#include <string>
#include <vector>

#include "failure_kind.h"
#include "raw_archive.h"

namespace qm::tools {

struct HostileCase {
  std::string name;      // a valid test name
  std::string bytes;     // the archive file
  FailureKind expected;  // what extracting it must raise
  std::string mentions;  // the message names this (empty: no particular text)
};

// Every hostile case. Names, links and paths that try to escape aim at `victim`, an
// absolute folder outside any destination, so that a write that gets out lands there.
std::vector<HostileCase> hostile_cases(const std::filesystem::path& victim);

}  // namespace qm::tools
