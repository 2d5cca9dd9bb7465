/*
 * Runs the caller's work on an archive between enter() and leave(), and finds or makes the nodes
 * of its tree. In mode "r" the header is loaded before the work starts; in mode "w" the work just
 * fills the tree, and leave() writes it out. The root is held in _header, while metas owns the
 * other nodes; the children maps and parent pointers refer to nodes without owning them.
 */
#include "asar/asar.h"

#include "asar/archive_path.h"
#include "asar/errors.h"

namespace asar {
namespace {

std::string_view checked_mode(std::string_view mode) {
  if (mode != "r" && mode != "w") throw ValueError("AsarArchive requires mode 'r' or 'w'");
  return mode;
}

FileStream open_in_mode(const std::filesystem::path& path, std::string_view mode) {
  // The mode is checked while the arguments are evaluated, so a wrong one throws before an
  // existing file could be truncated.
  return FileStream(path, checked_mode(mode) == "r" ? FileStream::Mode::read : FileStream::Mode::write);
}

Metadata new_root() {
  Metadata root{""};
  root.set_dir(false);
  return root;
}

void run_scope(AsarArchive& archive, const std::function<void(AsarArchive&)>& work) {
  // Outside the try: when reading the header throws, leave() is skipped and the archive's
  // destructor closes the file.
  archive.enter();
  std::exception_ptr failure;
  try {
    work(archive);
  } catch (...) {
    failure = std::current_exception();
  }
  // Also reached after a failure, which is kept in `failure` meanwhile. A throw from here leaves
  // that one unreported.
  archive.leave();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

AsarArchive::AsarArchive(std::filesystem::path asar_in, std::string_view mode)
    : asar(std::move(asar_in)),
      asar_unpacked(asar.string() + ".unpacked"),
      _asar_io(open_in_mode(asar, mode)),
      _mode(mode),
      _header(new_root()) {}

AsarArchive::AsarArchive(FileStream file, std::string_view mode, std::optional<std::filesystem::path> name)
    : asar(name ? std::move(*name) : std::filesystem::path(file.path())),
      asar_unpacked(asar.string() + ".unpacked"),
      _asar_io(std::move(file)),
      _mode(checked_mode(mode)),
      _header(new_root()) {}

void AsarArchive::enter() {
  if (_mode == "r") _read_from_asar();
}

void AsarArchive::leave() {
  if (_mode == "w") _write_to_asar();
  _asar_io.close();
}

std::vector<std::string> AsarArchive::list() const {
  std::vector<std::string> out;
  out.reserve(metas.size());
  for (const auto& node : metas) out.push_back(node->path());
  return out;
}

// Walks down one children map per component, so ".." is looked up as a child of that name and not
// as a step up. Ancestors are not created even with `create`: "a/b" without "a" throws
// KeyError("a").
Metadata& AsarArchive::_search_node_from_path(std::string_view path_in, bool create) {
  std::vector<std::string> parts = path_components(path_in);
  if (parts.empty()) return _header;
  Metadata* node = &_header;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto& children = node->files.value();
    auto it = children.find(parts[i]);
    if (it == children.end()) throw KeyError(parts[i]);
    node = it->second;
  }
  auto& children = node->files.value();
  if (auto it = children.find(parts.back()); it != children.end()) return *it->second;
  if (!create) throw NotFoundError(std::string(path_in));
  return _child(*node, parts.back());
}

Metadata& AsarArchive::_child(Metadata& dir, const std::string& name) {
  auto& children = dir.files.value();
  if (auto it = children.find(name); it != children.end()) return *it->second;
  // Each node has its own allocation, so its address stays the same when metas grows and the raw
  // pointers in the tree remain valid.
  auto& made = metas.emplace_back(std::make_unique<Metadata>(Metadata{name}));
  made->parent = &dir;
  made->set_dir(false);
  children.emplace(name, made.get());
  return *made;
}

void with_archive(const std::filesystem::path& path, std::string_view mode,
                  const std::function<void(AsarArchive&)>& work) {
  AsarArchive archive(path, mode);
  run_scope(archive, work);
}

void with_archive(FileStream file, std::string_view mode, const std::function<void(AsarArchive&)>& work) {
  AsarArchive archive(std::move(file), mode);
  run_scope(archive, work);
}

}  // namespace asar
