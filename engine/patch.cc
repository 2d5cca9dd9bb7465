#include "engine/patch.h"

#include <fcntl.h>

#include "engine/atomic_file.h"
#include "engine/constants.h"
#include "engine/entry_script.h"
#include "engine/generated.h"
#include "engine/patch_error.h"
#include "engine/regular_file.h"
#include "engine/text.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* MISSING_FONT = "%s が見つかりません。";

bool anything_at(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

void remove_if_present(const fs::path& path) {
  if (anything_at(path)) fs::remove(path);
}

// A fresh file at `to` with the bytes of `from`: whatever was at `to` (a link included)
// is removed first, so nothing is ever written through it.
void copy_contents(const fs::path& from, const fs::path& to, const Stop& stop) {
  remove_if_present(to);
  const platform::Fd in = platform::open_file(from, O_RDONLY);
  platform::Fd out = platform::open_file(to, O_WRONLY | O_CREAT | O_EXCL);
  platform::copy_rest(in, out, stop.chunk_check());
  out.close();
}

void write_new(const fs::path& to, std::string_view bytes) {
  remove_if_present(to);
  platform::Fd out = platform::open_file(to, O_WRONLY | O_CREAT | O_EXCL);
  platform::write_all(out, bytes);
  out.close();
}

// The one-time copy of the untouched archive, whole or not at all, with its permissions.
void back_up(const fs::path& asar_path, const Stop& stop) {
  const fs::path backup = asar_path.string() + std::string(BACKUP_SUFFIX);
  if (anything_at(backup)) return;
  const platform::Fd in = platform::open_file(asar_path, O_RDONLY);
  AtomicFile copy(backup, BACKUP_TEMP_SUFFIX, platform::status_of(in));
  platform::copy_rest(in, copy.fd(), stop.chunk_check());
  copy.commit();
}

// Replaces the entry's content by `line` (possibly empty) and the entry without its
// loader line, keeping the entry's mode. The tree is thrown away after packing, so the
// new file is not flushed: the old one is unlinked and read on through its descriptor.
void rewrite_entry(const fs::path& entry, std::string_view line, const Stop& stop) {
  const platform::Fd in = platform::open_file(entry, O_RDONLY);
  const unsigned mode = platform::status_of(in).mode;
  fs::remove(entry);
  platform::Fd out = platform::open_file(entry, O_WRONLY | O_CREAT | O_EXCL, 0600);
  platform::write_all(out, line);
  strip_injection(in, out, stop.chunk_check());
  platform::set_mode(out, mode & 07777);
  out.close();
}

// The path in the archive of the file that rewrite_entry replaces: the entry's own name in
// its folder, which the manifest may reach through a linked folder.
std::string replaced_entry(const fs::path& src, const fs::path& entry) {
  const fs::path folder = fs::canonical(entry.parent_path());
  return (folder / entry.filename()).lexically_relative(fs::canonical(src)).generic_string();
}

void remove_noted(const fs::path& src, std::string_view name, TreeEdits& edits) {
  remove_if_present(src / name);
  edits.removed.emplace(name);
}

void apply_in(const fs::path& src, const fs::path& asar_path, const fs::path& font,
              const std::optional<fs::path>& bold, TreeEdits& edits, const Stop& stop) {
  const fs::path entry = entry_file(src);
  if (!is_marked(entry)) back_up(asar_path, stop);
  rewrite_entry(entry, injection_line(entry.lexically_relative(src).generic_string()), stop);
  edits.changed.insert(replaced_entry(src, entry));
  write_new(src / RUNTIME_IN_ASAR, build_runtime_js(bold.has_value()));
  copy_contents(font, src / FONT_IN_ASAR, stop);
  edits.written.insert({std::string(RUNTIME_IN_ASAR), std::string(FONT_IN_ASAR)});
  if (bold) {
    copy_contents(*bold, src / FONT_BOLD_IN_ASAR, stop);
    edits.written.emplace(FONT_BOLD_IN_ASAR);
  } else {
    remove_noted(src, FONT_BOLD_IN_ASAR, edits);
  }
}

bool restore_in(const fs::path& src, TreeEdits& edits, const Stop& stop) {
  const fs::path entry = entry_file(src);
  if (!is_marked(entry)) return false;
  rewrite_entry(entry, "", stop);
  edits.changed.insert(replaced_entry(src, entry));
  for (const auto name : {RUNTIME_IN_ASAR, FONT_IN_ASAR, FONT_BOLD_IN_ASAR}) remove_noted(src, name, edits);
  return true;
}

}  // namespace

namespace detail {

EditStep apply_edit(const fs::path& asar_path, const fs::path& font_path, const std::optional<fs::path>& bold,
                    const Stop& stop) {
  return [=](const fs::path& src, TreeEdits& edits) {
    apply_in(src, asar_path, font_path, bold, edits, stop);
    return true;  // an apply always packs: it refreshes a patched archive too
  };
}

EditStep restore_edit(const Stop& stop) {
  return [=](const fs::path& src, TreeEdits& edits) { return restore_in(src, edits, stop); };
}

}  // namespace detail

void apply_patch(const fs::path& asar_path, const fs::path& font_path, const std::optional<fs::path>& bold_path,
                 const Stop& stop) {
  if (!regular_file_exists(font_path)) throw PatchError(fill(MISSING_FONT, {FONT_FILE}));
  std::optional<fs::path> bold;
  if (bold_path && !bold_path->empty() && regular_file_exists(*bold_path)) bold = bold_path;
  detail::rewrite(asar_path, detail::apply_edit(asar_path, font_path, bold, stop), stop);
}

void remove_patch(const fs::path& asar_path, const Stop& stop) {
  detail::rewrite(asar_path, detail::restore_edit(stop), stop);
}

}  // namespace qm
