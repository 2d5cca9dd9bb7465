// Stand-in for the macOS services: the executable from argv[0], languages from the
// environment the way gettext reads them, peak memory in the KiB that Linux counts.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/peak_memory.h"
#include "platform/platform.h"
#include "platform/recorded_path.h"

namespace qm::platform {

namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreachable path answer false instead of throwing;
// the type test is needed because a searchable directory also passes X_OK.
bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  // Empty pieces are kept: "a::b" gives "a", "" and "b", and "" gives one empty piece. In the last
  // round end is npos, and the huge count makes substr take the rest.
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// What a shell would run for a bare command name; an empty PATH entry means ".".
fs::path search_path(const std::string& name) {
  // An unset PATH therefore acts like an empty one: a single empty entry, so just the working
  // directory is searched.
  const char* path = std::getenv("PATH");
  for (const auto& dir : split(path ? path : "", ':')) {
    const auto candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (is_executable_file(candidate)) return fs::absolute(candidate);
  }
  return fs::absolute(name);
}

void add_nonempty(std::vector<std::string>& out, const char* value) {
  if (value && *value) out.emplace_back(value);
}

}  // namespace

void record_executable_path(const char* argv0) {
  const std::string name = argv0 ? argv0 : "";
  if (name.empty()) return set_recorded_executable_path({});
  if (name.find('/') == std::string::npos) return set_recorded_executable_path(search_path(name));
  // A name with a slash skips PATH. A relative one is resolved against the working directory, so
  // this must run before the process changes folder.
  set_recorded_executable_path(fs::absolute(name));
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> languages;
  // LANGUAGE=de:fr with LANG=en_US.UTF-8 gives de, fr, en_US.UTF-8; repeats are kept.
  if (const char* list = std::getenv("LANGUAGE")) {
    for (const auto& item : split(list, ':')) add_nonempty(languages, item.c_str());
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) add_nonempty(languages, std::getenv(name));
  return languages;
}

std::optional<std::string> canonical_locale_identifier(const std::string& language) {
  if (language.empty()) return std::nullopt;
  return language;
}

std::uint64_t children_peak_memory_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux and the BSDs
}

}  // namespace qm::platform
