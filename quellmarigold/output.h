#pragma once
// The command line's lines on standard output. A line that cannot be written whole (a
// closed pipe, a full device) is a failure, never lost in silence.
#include <string>

namespace qm {

// Writes `line` and a line feed to standard output and flushes it. Throws
// std::system_error (the write's errno, or EIO when none is known) when either fails.
void write_line(const std::string& line);

// Flushes standard output; throws as write_line.
void flush_output();

}  // namespace qm
