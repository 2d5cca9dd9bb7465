/*
 * Each constructor saves the old state before changing it, and the destructor puts it back.
 */
#include "scoped.h"

#include <stdlib.h>

namespace qm::test {

namespace fs = std::filesystem;

namespace {

void set(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before the change, which may invalidate getenv's pointer; a variable that was unset
  // leaves old_ empty and is unset again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set(name_, value);
}

ScopedEnv::~ScopedEnv() { set(name_, old_); }

ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }

ScopedCwd::~ScopedCwd() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

}  // namespace qm::test
