#pragma once
// A check that a piece of work fails with one kind of exception.
#include <gtest/gtest.h>

namespace qm::test {

// Runs `work`, which must throw an `E`; `check` then looks at the exception caught. A test
// failure at the caller's line when nothing is thrown; any other exception passes on.
// (The caller's place comes from builtins: clang 14's library has no std::source_location.)
template <class E, class Work, class Check>
void expect_throw(Work&& work, Check&& check, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  try {
    work();
  } catch (const E& e) {
    check(e);
    return;
  }
  ADD_FAILURE_AT(file, line) << "nothing was thrown";
}

}  // namespace qm::test
