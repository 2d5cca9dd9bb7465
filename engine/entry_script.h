#pragma once
// The client's entry script inside an extracted tree: which file it is, whether it carries
// the loader line, and its bytes without that line.
#include <filesystem>

#include "platform/file.h"

namespace qm {

// The entry script of the extracted tree: the "main" member of its package.json (read
// with or without a byte-order mark), "bundle.js" when the manifest is absent, not UTF-8,
// not JSON, or "main" is empty (null, false, 0, "", [], {}). Throws PatchError
// "エントリファイルが見つかりません: <main>" when that is not a regular file, and
// std::invalid_argument for a top-level value that is not an object, a non-empty "main"
// that is not a string, or a "main" that is absolute or leads above `src`.
std::filesystem::path entry_file(const std::filesystem::path& src);

// Copies `in` from its current position to `out`, leaving out its first line when the
// data begins with the marker: everything up to and including the first line feed, or
// everything when there is none.
// `each_chunk` runs between chunks.
void strip_injection(const platform::Fd& in, const platform::Fd& out, const platform::ChunkCheck& each_chunk = {});

// True when the file's bytes begin with the marker.
bool is_marked(const std::filesystem::path& file);

}  // namespace qm
