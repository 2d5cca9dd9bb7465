#pragma once
// The kinds of failure the archive library may raise on a bad archive. Anything else
// (a standard-library error, a JSON type error, a bad allocation) is a fault.
#include <exception>
#include <string>

namespace qm::tools {

enum class FailureKind { none, value, key, not_found, out_of_range, library, file_system, json_parse, other };

const char* to_string(FailureKind kind);

// The kind of the failure in `failure` (none for a null pointer), with its message.
FailureKind kind_of(const std::exception_ptr& failure, std::string* message = nullptr);

// True for the kinds the library is allowed to raise.
bool is_library_failure(FailureKind kind);

}  // namespace qm::tools
