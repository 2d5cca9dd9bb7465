#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/rewrite.h"
#include "engine/stop.h"

namespace qm {

// Puts the loader line, runtime script and fonts into the archive at `asar_path`,
// swapping the rewritten archive in with one rename. `bold_path` is optional.
// Throws PatchError with a finished message for expected failures (missing font,
// archive or entry script, refused access); other failures pass through unchanged.
// The archive is never left half-written.
// The font is checked first (PatchError "<FONT_FILE> が見つかりません。" before the archive
// is looked at); a bold path that is empty or not a regular file counts as absent, and a
// bold face left by an earlier apply is then removed. When the entry script carries no
// loader line and nothing is at "<archive>.bak", a copy of the untouched archive is written
// there first (whole or not at all, with the archive's permissions and owner); it stays even
// when a later step fails. A stop asked of `stop` before the archive is replaced ends the
// work with Interrupted, having removed what it made (engine/rewrite.h).
void apply_patch(const std::filesystem::path& asar_path, const std::filesystem::path& font_path,
                 const std::optional<std::filesystem::path>& bold_path = std::nullopt, const Stop& stop = {});

// Takes the patch out again. An archive whose entry script carries no loader line is
// left untouched and counts as success. Throws as apply_patch.
void remove_patch(const std::filesystem::path& asar_path, const Stop& stop = {});

// Appended to the archive's file name for the one-time copy of the untouched archive.
// Once made, the copy is never read, replaced or removed.
inline constexpr std::string_view BACKUP_SUFFIX = ".bak";
// Appended to the copy's name while it is written (engine/atomic_file.h).
inline constexpr std::string_view BACKUP_TEMP_SUFFIX = ".tmp";

namespace detail {

// The editing steps that apply_patch and remove_patch give the rewrite, for callers that
// change the tree around them. `bold` is the bold face to install, or none.
// `stop` is asked between the chunks of their copies.
EditStep apply_edit(const std::filesystem::path& asar_path, const std::filesystem::path& font_path,
                    const std::optional<std::filesystem::path>& bold, const Stop& stop = {});
EditStep restore_edit(const Stop& stop = {});

}  // namespace detail

}  // namespace qm
