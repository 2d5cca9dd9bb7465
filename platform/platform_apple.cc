// macOS: the executable's path from dyld, languages and identifiers from CoreFoundation.
#include <CoreFoundation/CoreFoundation.h>
#include <mach-o/dyld.h>
#include <sys/resource.h>

#include <cstdint>

#include "platform/peak_memory.h"
#include "platform/platform.h"
#include "platform/recorded_path.h"

namespace qm::platform {

namespace {

// Releases a CoreFoundation object when the scope ends.
struct CfRelease {
  CFTypeRef object;
  ~CfRelease() {
    // CFRelease must not be given null, which the guarded Create and Copy calls can return.
    if (object) CFRelease(object);
  }
};

std::optional<std::string> utf8(CFStringRef text) {
  if (!text) return std::nullopt;
  // The maximum leaves out the terminating zero that CFStringGetCString writes, hence the extra
  // byte.
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(text, out.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
  // The buffer was sized for the worst case; this cuts it to the text, so "ja" ends up 2 bytes
  // long.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace

void record_executable_path(const char*) {
  std::uint32_t size = 0;
  // With a size of 0 the call fails but stores the needed size, terminator included, in `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  // The empty path counts as recorded, so executable_path() returns it and does not throw.
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return set_recorded_executable_path({});
  // Going through c_str() ends the path at its first zero byte.
  set_recorded_executable_path(buffer.c_str());
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> languages;
  CFArrayRef list = CFLocaleCopyPreferredLanguages();
  CfRelease guard{list};
  const CFIndex count = list ? CFArrayGetCount(list) : 0;
  for (CFIndex i = 0; i < count; ++i) {
    // Array elements are borrowed from `list`, so they get no CfRelease of their own; entries that
    // do not convert are skipped.
    if (auto text = utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, i)))) {
      languages.push_back(*text);
    }
  }
  return languages;
}

std::optional<std::string> canonical_locale_identifier(const std::string& language) {
  CFStringRef input = CFStringCreateWithCString(nullptr, language.c_str(), kCFStringEncodingUTF8);
  CfRelease input_guard{input};
  if (!input) return std::nullopt;
  CFStringRef id = CFLocaleCreateCanonicalLocaleIdentifierFromString(nullptr, input);
  CfRelease id_guard{id};
  // The text is copied out before id_guard releases `id`; a null `id` gives no value.
  return utf8(id);
}

std::uint64_t children_peak_memory_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);  // bytes here
}

}  // namespace qm::platform
