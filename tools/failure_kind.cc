/*
 * Sorts an exception into a FailureKind by rethrowing it and letting the first matching catch
 * clause decide. The same pass copies out the message while the exception is at hand. The
 * resulting kind can then be turned into a label or tested for being one the library may raise.
 */
#include "failure_kind.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "asar/errors.h"

namespace qm::tools {

const char* to_string(FailureKind kind) {
  switch (kind) {
    case FailureKind::none: return "none";
    case FailureKind::value: return "ValueError";
    case FailureKind::key: return "KeyError";
    case FailureKind::not_found: return "NotFoundError";
    case FailureKind::out_of_range: return "OutOfRangeError";
    case FailureKind::library: return "asar::Error";
    case FailureKind::file_system: return "file-system error";
    case FailureKind::json_parse: return "JSON parse error";
    case FailureKind::other: return "other";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "?";
}

FailureKind kind_of(const std::exception_ptr& failure, std::string* message) {
  // Must come first, as rethrowing a null pointer is undefined. `message` is left untouched here.
  if (!failure) return FailureKind::none;
  auto noted = [message](const std::exception& e, FailureKind kind) {
    if (message) *message = e.what();
    return kind;
  };
  // Most derived first: filesystem_error is a system_error.
  try {
    std::rethrow_exception(failure);
  } catch (const asar::ValueError& e) {
    return noted(e, FailureKind::value);
  } catch (const asar::KeyError& e) {
    return noted(e, FailureKind::key);
  } catch (const asar::NotFoundError& e) {
    return noted(e, FailureKind::not_found);
  } catch (const asar::OutOfRangeError& e) {
    return noted(e, FailureKind::out_of_range);
  } catch (const asar::Error& e) {
    return noted(e, FailureKind::library);
  } catch (const std::system_error& e) {
    // Takes every std::system_error, not just filesystem_error, so an error from another system
    // call counts as file_system too.
    return noted(e, FailureKind::file_system);
  } catch (const nlohmann::json::parse_error& e) {
    return noted(e, FailureKind::json_parse);
  } catch (const nlohmann::json::out_of_range& e) {
    // 406 is the parser's own "number overflow parsing" of a literal too large for a double.
    return noted(e, e.id == 406 ? FailureKind::json_parse : FailureKind::other);
  } catch (const std::exception& e) {
    return noted(e, FailureKind::other);
  } catch (...) {
    if (message) *message = "(not a std::exception)";
  }
  return FailureKind::other;
}

// Names the two exceptions instead of the allowed kinds, so a newly added kind counts as a library
// failure unless it is excluded here.
bool is_library_failure(FailureKind kind) { return kind != FailureKind::none && kind != FailureKind::other; }

}  // namespace qm::tools
