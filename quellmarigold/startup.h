#pragma once
// What the process does before the dispatch, in this order: record the executable's
// path; when started in "/", move to the folder that holds the bundle and take the
// locale (and LANG) from the user's first preferred language; replace each standard
// stream that is not open by /dev/null.
#include <string>
#include <vector>

namespace qm {

// Runs the start-up steps and returns the argument vector, element 0 replaced by the
// executable's path. Nothing here fails: a change of folder or locale that is refused
// is skipped.
std::vector<std::string> start_up(int argc, char** argv);

// The locale tried first, then the same with "-" made "_" and ".UTF-8" appended, then
// "en_US.UTF-8"; `LANG` is set to the locale in force afterwards. Returns that name.
std::string take_locale(const std::vector<std::string>& preferred_languages);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open.
void replace_missing_streams();

}  // namespace qm
