#include "platform/type_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace qm::platform {
namespace {

struct Local {};
namespace x__fs {  // only whole components are left out
// The enclosing name merely ends in "__fs", so cutting that text wherever it occurs would damage
// this one.
struct Tail {};
}  // namespace x__fs

// Demanglers differ only in spacing ("> >" or ">>"); the names are what a user reads.
std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

TEST(TypeName, ReadsAsWrittenWithoutLibraryInternals) {
  struct Row {
    const std::type_info& type;
    std::string expected;
  };
  const Row rows[] = {
      {typeid(std::filesystem::filesystem_error), "std::filesystem::filesystem_error"},
      {typeid(std::runtime_error), "std::runtime_error"},
      {typeid(std::map<std::string, int>),
       "std::map<std::basic_string<char, std::char_traits<char>, std::allocator<char> >, int, "
       "std::less<std::basic_string<char, std::char_traits<char>, std::allocator<char> > >, "
       "std::allocator<std::pair<std::basic_string<char, std::char_traits<char>, std::allocator<char> > const, "
       "int> > >"},
      {typeid(Local), "qm::platform::(anonymous namespace)::Local"},
      {typeid(x__fs::Tail), "qm::platform::(anonymous namespace)::x__fs::Tail"},
      {typeid(int), "int"},
  };
  for (const Row& r : rows) EXPECT_EQ(without_spaces(type_name(r.type)), without_spaces(r.expected));
}

TEST(TypeName, CurrentExceptionOrUnknown) {
  EXPECT_EQ(current_exception_type_name(), "unknown");
  try {
    throw std::filesystem::filesystem_error("x", std::error_code());
  } catch (...) {
    EXPECT_EQ(current_exception_type_name(), "std::filesystem::filesystem_error");
  }
}

// Both layouts name the dynamic type; only a std::exception has details to show.
TEST(DescribeFailure, NamesTheDynamicTypeAndItsTextInEitherLayout) {
  struct Row {
    std::function<void()> raise;
    std::string colon;
    std::string call;
  };
  // The library words its own text (libc++ quotes the path, libstdc++ does not): the
  // description carries that text as it is.
  const std::filesystem::filesystem_error denied("copy", std::filesystem::path("/x"),
                                                 std::make_error_code(std::errc::permission_denied));
  const std::string text = denied.what();
  const Row rows[] = {
      {[] { throw std::runtime_error("boom"); }, "std::runtime_error: boom", "std::runtime_error(\"boom\")"},
      {[&] { throw denied; }, std::string("std::filesystem::filesystem_error: ").append(text),
       std::string("std::filesystem::filesystem_error(\"").append(text).append("\")")},
      {[] { throw 42; }, "int", "int"},
  };
  for (const Row& row : rows) {
    try {
      row.raise();
      FAIL() << "did not throw";
    } catch (...) {
      EXPECT_EQ(describe_current_exception(FailureLayout::colon), row.colon);
      EXPECT_EQ(describe_current_exception(FailureLayout::call), row.call);
    }
  }
}

}  // namespace
}  // namespace qm::platform
