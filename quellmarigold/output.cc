/*
 * Both writers zero errno, so that check reports an error of their own write, and leave the
 * throwing to check.
 */
#include "quellmarigold/output.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace qm {

namespace {

void check(bool ok) {
  const int error = errno;
  if (ok) return;
  // Without clearing both error states, later writes would fail too.
  std::cout.clear();
  std::clearerr(stdout);
  throw std::system_error(error ? error : EIO, std::generic_category(), "standard output");
}

}  // namespace

void write_line(const std::string& line) {
  errno = 0;
  std::cout << line << '\n' << std::flush;
  check(static_cast<bool>(std::cout));
}

void flush_output() {
  errno = 0;
  std::cout.flush();
  check(std::cout && std::fflush(stdout) == 0);
}

}  // namespace qm
