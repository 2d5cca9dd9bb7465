#include "platform/type_name.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

namespace qm::platform {
namespace {

// Namespaces that only version or hide the library's layout; users never write them.
constexpr std::string_view HIDDEN[] = {"__cxx11::", "__1::", "__fs::"};

bool starts_identifier(const std::string& name, std::size_t at) {
  if (at == 0) return true;
  // The unsigned char matters: std::isalnum is undefined for negative values.
  const unsigned char before = name[at - 1];
  return !std::isalnum(before) && before != '_';
}

// The length of the hidden namespace that begins at `at`, or 0.
std::size_t hidden_at(const std::string& name, std::size_t at) {
  if (!starts_identifier(name, at)) return 0;
  for (std::string_view h : HIDDEN) {
    if (name.compare(at, h.size(), h) == 0) return h.size();
  }
  return 0;
}

std::string without_hidden_namespaces(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t hidden = hidden_at(name, i);
    if (hidden == 0) out += name[i];
    // The test looks back into name, not out, so neighbours both go:
    // "std::__1::__fs::filesystem::path" becomes "std::filesystem::path".
    i += hidden == 0 ? 1 : hidden;
  }
  return out;
}

std::string demangled(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    &std::free);
  return status == 0 && name ? name.get() : mangled;
}

}  // namespace

std::string type_name(const std::type_info& type) { return without_hidden_namespaces(demangled(type.name())); }

std::string current_exception_type_name() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? type_name(*type) : "unknown";
}

std::string describe_current_exception(FailureLayout layout) {
  std::string kind = current_exception_type_name();
  try {
    throw;
  } catch (const std::exception& e) {
    return layout == FailureLayout::colon ? kind + ": " + e.what() : kind + "(\"" + e.what() + "\")";
  } catch (...) {
    return kind;
  }
}

}  // namespace qm::platform
