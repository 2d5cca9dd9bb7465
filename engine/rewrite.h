#pragma once
// The one way the engine writes a client archive: extract it into a private temporary
// folder, let an editing step change the tree, pack the tree beside the archive as
// "<name>.new" and rename that over the archive. Readers see the whole old or the whole
// new archive, never a mix.
#include <filesystem>
#include <functional>

#include "platform/file.h"

namespace qm::detail {

// Changes the extracted tree at `src`; answers whether it is to be packed and swapped in.
using EditStep = std::function<bool(const std::filesystem::path& src)>;

// Rewrites the archive at `asar_path` through `mutate`.
// - not an existing regular file: PatchError "ファイルがありません: <path>", nothing created;
// - refused access (EACCES, EPERM) while extracting, editing or packing: PatchError with the
//   access message; at the rename: PatchError with the three-line rename message;
// - every other failure, a PatchError of `mutate` included, passes unchanged.
// On every way out the temporary folder and anything at "<name>.new" are removed, errors
// ignored. The new archive is flushed to disk before the rename and its folder after it.
// - the rewrite holds the lock of the archive's folder for its whole life, so a second
//   rewrite there waits, then works on what the first one left;
// - it first removes the temporary folders of rewrites that have ended;
// - whatever stands at "<name>.new" is removed, never written through;
// - an interrupt (engine/interrupt.h) stops it at the next chunk with Interrupted, after
//   the same clean-up.
void rewrite(const std::filesystem::path& asar_path, const EditStep& mutate);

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
void strip_injection(const platform::Fd& in, const platform::Fd& out);

// True when the file's bytes begin with the marker.
bool is_marked(const std::filesystem::path& file);

}  // namespace qm::detail
