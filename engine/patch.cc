#include "engine/patch.h"

#include <fcntl.h>

#include "engine/atomic_file.h"
#include "engine/constants.h"
#include "engine/entry_script.h"
#include "engine/generated.h"
#include "engine/interrupt.h"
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
void copy_contents(const fs::path& from, const fs::path& to) {
  remove_if_present(to);
  const platform::Fd in = platform::open_file(from, O_RDONLY);
  platform::Fd out = platform::open_file(to, O_WRONLY | O_CREAT | O_EXCL);
  platform::copy_rest(in, out, throw_if_interrupted);
  out.close();
}

void write_new(const fs::path& to, std::string_view bytes) {
  remove_if_present(to);
  platform::Fd out = platform::open_file(to, O_WRONLY | O_CREAT | O_EXCL);
  platform::write_all(out, bytes);
  out.close();
}

// The one-time copy of the untouched archive, whole or not at all.
void back_up(const fs::path& asar_path) {
  const fs::path backup = asar_path.string() + std::string(BACKUP_SUFFIX);
  if (anything_at(backup)) return;
  AtomicFile copy(backup, backup.string() + ".tmp");
  platform::copy_rest(platform::open_file(asar_path, O_RDONLY), copy.fd(), throw_if_interrupted);
  copy.commit();
}

// Replaces the entry's content by `line` (possibly empty) and the entry without its
// loader line, keeping the entry's mode.
void rewrite_entry(const fs::path& entry, std::string_view line) {
  const platform::Fd in = platform::open_file(entry, O_RDONLY);
  const unsigned mode = platform::status_of(in).mode;
  AtomicFile out(entry);
  platform::write_all(out.fd(), line);
  strip_injection(in, out.fd());
  platform::set_mode(out.fd(), mode & 07777);
  out.commit();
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
              const std::optional<fs::path>& bold, TreeEdits& edits) {
  const fs::path entry = entry_file(src);
  if (!is_marked(entry)) back_up(asar_path);
  rewrite_entry(entry, injection_line(entry.lexically_relative(src).generic_string()));
  edits.changed.insert(replaced_entry(src, entry));
  write_new(src / RUNTIME_IN_ASAR, build_runtime_js(bold.has_value()));
  copy_contents(font, src / FONT_IN_ASAR);
  edits.written.insert({std::string(RUNTIME_IN_ASAR), std::string(FONT_IN_ASAR)});
  if (bold) {
    copy_contents(*bold, src / FONT_BOLD_IN_ASAR);
    edits.written.emplace(FONT_BOLD_IN_ASAR);
  } else {
    remove_noted(src, FONT_BOLD_IN_ASAR, edits);
  }
}

bool restore_in(const fs::path& src, TreeEdits& edits) {
  const fs::path entry = entry_file(src);
  if (!is_marked(entry)) return false;
  rewrite_entry(entry, "");
  edits.changed.insert(replaced_entry(src, entry));
  for (const auto name : {RUNTIME_IN_ASAR, FONT_IN_ASAR, FONT_BOLD_IN_ASAR}) remove_noted(src, name, edits);
  return true;
}

}  // namespace

namespace detail {

EditStep apply_edit(const fs::path& asar_path, const fs::path& font_path, const std::optional<fs::path>& bold) {
  return [=](const fs::path& src, TreeEdits& edits) {
    apply_in(src, asar_path, font_path, bold, edits);
    return true;  // an apply always packs: it refreshes a patched archive too
  };
}

EditStep restore_edit() { return restore_in; }

}  // namespace detail

void apply_patch(const fs::path& asar_path, const fs::path& font_path,
                 const std::optional<fs::path>& bold_path) {
  if (!regular_file_exists(font_path)) throw PatchError(fill(MISSING_FONT, {FONT_FILE}));
  std::optional<fs::path> bold;
  if (bold_path && !bold_path->empty() && regular_file_exists(*bold_path)) bold = bold_path;
  detail::rewrite(asar_path, detail::apply_edit(asar_path, font_path, bold));
}

void remove_patch(const fs::path& asar_path) { detail::rewrite(asar_path, detail::restore_edit()); }

}  // namespace qm
