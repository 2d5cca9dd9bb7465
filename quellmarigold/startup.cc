/*
 * Prepares process-wide state: working folder, locale, LANG and descriptors 0 to 2. The
 * executable's path is recorded first, because a relative argv[0] loses its meaning once the
 * folder changes. The recorded path then serves both the move and element 0 of the result.
 */
#include "quellmarigold/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/platform.h"

namespace qm {

namespace {

constexpr const char* FALLBACK_LOCALE = "en_US.UTF-8";
constexpr const char* BUNDLE_FOLDER_FROM_EXE = "../../../";

bool in_root_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec) == "/" && !ec;
}

// The executable lies in <bundle>/Contents/MacOS; a refused change is skipped.
void move_to_bundle_folder() {
  const auto exe_dir = platform::executable_path().parent_path();
  if (!exe_dir.empty() && ::chdir(exe_dir.c_str()) != 0) return;
  // From /Apps/Q.app/Contents/MacOS three levels up is /Apps. With an empty exe_dir the step
  // starts from the current folder.
  [[maybe_unused]] const int ignored = ::chdir(BUNDLE_FOLDER_FROM_EXE);
}

bool try_locale(const std::string& name) { return std::setlocale(LC_ALL, name.c_str()) != nullptr; }

std::optional<std::string> first_identifier(const std::vector<std::string>& languages) {
  if (languages.empty()) return std::nullopt;
  return platform::canonical_locale_identifier(languages.front());
}

bool stream_missing(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

std::string take_locale(const std::vector<std::string>& preferred_languages) {
  if (const auto id = first_identifier(preferred_languages); !id || !try_locale(*id)) {
    std::string unix_form = id.value_or("");
    std::replace(unix_form.begin(), unix_form.end(), '-', '_');
    // For "ja-JP" the tries are "ja-JP", "ja_JP.UTF-8", then the fallback; without an identifier
    // just the fallback. If that is refused too, the locale stays as it was.
    if (!id || !try_locale(unix_form + ".UTF-8")) try_locale(FALLBACK_LOCALE);
  }
  const char* in_force = std::setlocale(LC_ALL, nullptr);
  const std::string name = in_force ? in_force : "C";
  ::setenv("LANG", name.c_str(), 1);
  return name;
}

void replace_missing_streams() {
  // Ascending order matters: open returns the lowest free descriptor, so with the lower ones
  // filled it normally returns fd itself and no dup2 is needed.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!stream_missing(fd)) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::vector<std::string> start_up(int argc, char** argv) {
  platform::record_executable_path(argc > 0 ? argv[0] : nullptr);
  if (in_root_folder()) {
    move_to_bundle_folder();
    take_locale(platform::preferred_languages());
  }
  replace_missing_streams();
  std::vector<std::string> args(argv, argv + argc);
  // argc may be 0; the added element keeps args[0] valid.
  if (args.empty()) args.emplace_back();
  args[0] = platform::executable_path().string();
  return args;
}

}  // namespace qm
