#pragma once
// What a rewrite must keep: every entry of the old archive that its edit did not touch,
// with the same path, kind, size, link target and executable flag, and nothing else
// besides the edit's own entries. A disk that ignores case or rewrites names into another
// Unicode form can merge two entries on extraction, and the packed tree would then miss
// one; comparing the two headers finds that before the new archive is swapped in.
#include <filesystem>
#include <set>
#include <string>

namespace qm {

// What an editing step did to the tree, by entry path below its root ("/"-separated).
struct TreeEdits {
  std::set<std::string> changed;  // there before, a file after (executable as it was); any size
  std::set<std::string> written;  // a file afterwards, whatever stood there before
  std::set<std::string> removed;  // nothing afterwards, whatever stood there before
};

// Compares the headers of the two archives (their bodies are not read). Throws PatchError
// naming the first entry that differs: the old archive's entries in path order, then those
// that only the new one has. Whether a file lies in the body or the side directory is no
// difference, and links compare by where they finally lead, since packing makes one hop of
// a chain of links.
void check_listing(const std::filesystem::path& old_archive, const std::filesystem::path& new_archive,
                   const TreeEdits& edits);

}  // namespace qm
