#pragma once
// The one way the engine writes a client archive: extract it into a private temporary
// folder, let an editing step change the tree, pack the tree beside the archive as
// "<name>.new" and rename that over the archive. Readers see the whole old or the whole
// new archive, never a mix.
#include <filesystem>
#include <functional>

#include "engine/listing.h"
#include "engine/stop.h"

namespace qm::detail {

// Appended to the archive's file name for the new archive until its rename.
inline constexpr std::string_view NEW_SUFFIX = ".new";

// Changes the extracted tree at `src`, noting in `edits` every entry it touched; answers
// whether the tree is to be packed and swapped in.
using EditStep = std::function<bool(const std::filesystem::path& src, TreeEdits& edits)>;

// Rewrites the archive at `asar_path` through `mutate`.
// - not an existing regular file: PatchError "ファイルがありません: <path>", nothing created;
// - refused access (EACCES, EPERM) while extracting, editing or packing: PatchError with the
//   access message; at the rename: PatchError with the three-line rename message;
// - a new archive whose entries differ from the old one's other than as `edits` says
//   (check_listing): its PatchError, before the rename;
// - every other failure, a PatchError of `mutate` included, passes unchanged.
// On every way out the temporary folder and anything at "<name>.new" are removed, errors
// ignored; so is a "<name>.bak.tmp" that a copy cut short left. The new archive is
// replaced as engine/atomic_file.h says: flushed before the rename, the folder after it,
// with the old archive's permissions and, where the process may, its owner.
// - the rewrite holds the lock of the archive's folder for its whole life, so a second
//   rewrite there waits, saying so once on standard error, then works on what the first
//   one left;
// - it first removes the temporary folders of rewrites that have ended (engine/work_dir.h);
// - whatever stands at "<name>.new" is removed, never written through;
// - a stop asked of `stop` before the rename ends it at its next safe point with
//   Interrupted, after the same clean-up; from the rename on the rewrite is done: it
//   cleans up and returns.
void rewrite(const std::filesystem::path& asar_path, const EditStep& mutate, const Stop& stop = {});

}  // namespace qm::detail
