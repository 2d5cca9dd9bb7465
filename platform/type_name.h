#pragma once
// Readable names of C++ types, for diagnostics that name a failure's kind.
#include <string>
#include <typeinfo>

namespace qm::platform {

// The demangled name of `type`, without the standard library's implementation namespaces
// (libstdc++'s "__cxx11", libc++'s "__1" and "__fs"), so a user reads
// "std::filesystem::filesystem_error" on every platform. Falls back to the raw name when
// the ABI cannot demangle it. Never throws but for want of memory.
std::string type_name(const std::type_info& type);

// The name of the exception being handled, or "unknown" when there is none. Call only
// inside a catch block.
std::string current_exception_type_name();

// How a failure's description is laid out: the command line's diagnostic reads
// "kind: details", the window's reads kind("details"). Users see both.
enum class FailureLayout { colon, call };

// The exception being handled: its kind, then, for a std::exception, its what() laid out as
// `layout` asks. Call only inside a catch block.
std::string describe_current_exception(FailureLayout layout);

}  // namespace qm::platform
