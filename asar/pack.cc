// Building an archive from a directory on disk, from streams, or from another archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "asar/archive_path.h"
#include "asar/asar.h"
#include "asar/canonical.h"
#include "asar/errors.h"
#include "asar/memory_stream.h"
#include "asar/wildcard.h"
#include "platform/path_text.h"

namespace asar {
namespace {

namespace fs = std::filesystem;

bool matches(const std::optional<std::string>& unpack, const fs::path& path) {
  return unpack && !unpack->empty() && wildcard_match(*unpack, path.filename().string());
}

// Names in the order the file system gives them, taken before any is packed. Each entry
// keeps the kind that the listing reported, so its tests need no status query.
std::vector<fs::directory_entry> entries_of(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) out.push_back(entry);
  return out;
}

// The "/"-joined names of `path` below `base`, or no value when it is not below.
std::optional<std::string> relative_below(const fs::path& path, const fs::path& base) {
  fs::path rel = path.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return qm::platform::normal_path_text(rel.generic_string());
}

}  // namespace

void AsarArchive::pack(const std::optional<fs::path>& src, const std::optional<std::string>& unpack) {
  if (!src) throw ValueError("src path not provided");
  fs::path root = canonical_form(src->empty() ? fs::current_path() : *src);
  _pack_dir_entries(root, root, unpack);
}

void AsarArchive::_pack_dir_entries(const fs::path& dir, const fs::path& src,
                                    const std::optional<std::string>& unpack) {
  for (const fs::directory_entry& entry : entries_of(dir)) _pack(entry, src, unpack);
}

void AsarArchive::_pack(const fs::directory_entry& entry, const fs::path& src,
                        const std::optional<std::string>& unpack) {
  const fs::path& path = entry.path();
  std::optional<std::string> path_in = relative_below(path, src);
  if (!path_in) throw ValueError(path.string() + ": not below " + src.string());
  if (entry.is_symlink()) {
    _pack_link(path, src, *path_in);
  } else if (entry.is_directory()) {
    _search_node_from_path(*path_in).set_dir(matches(unpack, path));
    _pack_dir_entries(path, src, unpack);
  } else if (entry.exists() && !entry.is_regular_file()) {
    // Pipes and devices could be read without end.
    throw ValueError(*path_in + ": not a regular file");
  } else {
    pack_file(*path_in, path, matches(unpack, path));
  }
}

void AsarArchive::_pack_link(const fs::path& path, const fs::path& src, const std::string& path_in) {
  Metadata& node = _search_node_from_path(path_in);
  std::optional<std::string> target = relative_below(canonical_form(path), src);
  if (!target) throw ValueError(path_in + ": link points outside the packed directory");
  node.set_link(*target);
  if (*target == ".") throw OutOfRangeError(path_in + ": link points at the packed directory itself");
}

bool AsarArchive::_unpacked_in_parent(std::string_view path_in, bool should_unpack) {
  std::vector<std::string> parts = path_components(path_in);
  std::size_t parent = parts.empty() ? 0 : parts.size() - 1;
  return _search_node_from_path(join_components(parts, parent)).unpacked || should_unpack;
}

void AsarArchive::_place_in_body(Metadata& node) {
  if (node.unpacked) return;
  if (static_cast<std::uint64_t>(node.size) > UINT32_MAX) {
    throw ValueError(node.path() + ": file size can not be larger than 4.2GB");
  }
  node.offset = _offset;
  _offset += node.size;
}

void AsarArchive::pack_file(std::string_view path_in, const fs::path& file_path, bool should_unpack) {
  bool unpacked = _unpacked_in_parent(path_in, should_unpack);
  Metadata& node = _search_node_from_path(path_in);
  node.set_file(file_path, unpacked);
  _place_in_body(node);
}

void AsarArchive::pack_stream(std::string_view path_in, std::shared_ptr<Stream> file_reader,
                              bool should_unpack) {
  bool unpacked = _unpacked_in_parent(path_in, should_unpack);
  Metadata& node = _search_node_from_path(path_in);
  node.set_stream(std::move(file_reader), unpacked);
  _place_in_body(node);
}

void AsarArchive::pack_other_asar(AsarArchive& other) {
  for (const auto& meta : other.metas) {
    if (meta->type == Type::DIRECTORY) {
      Metadata& node = _search_node_from_path(meta->path());
      if (node.type == Type::DIRECTORY && node.files) node.unpacked = meta->unpacked;
      else node.set_dir(meta->unpacked);
    } else if (meta->type == Type::LINK) {
      _search_node_from_path(meta->path()).set_link(meta->link.value_or("."));
    } else if (meta->type == Type::FILE) {
      auto bytes = std::make_shared<MemoryStream>(other.read(meta->path()));
      pack_stream(meta->path(), std::move(bytes), meta->unpacked);
      _search_node_from_path(meta->path()).executable = meta->executable;
    }
  }
}

void create_archive(const std::optional<fs::path>& dir_path, const fs::path& asar_path,
                    const std::optional<std::string>& unpack) {
  // A new file of its own beside the target, so that the rename replaces the target at once.
  std::optional<FileStream> out;
  std::string temp;
  for (unsigned attempt = 0; !out; ++attempt) {
    if (attempt == 100) qm::platform::throw_errno("create", asar_path.string() + ".new-*", EEXIST);
    temp = asar_path.string() + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    out = FileStream::create_new(temp);
  }
  try {
    // Packing that fails writes nothing: the scope is left only after it succeeded.
    AsarArchive archive(std::move(*out), "w", asar_path);
    archive.enter();
    archive.pack(dir_path, unpack);
    archive.leave();
    qm::platform::flush(qm::platform::open_file(temp, O_RDONLY));
    fs::rename(temp, asar_path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  qm::platform::flush_folder(asar_path.parent_path());
}

void create_archive(const std::optional<fs::path>& dir_path, FileStream out) {
  with_archive(std::move(out), "w", [&](AsarArchive& archive) { archive.pack(dir_path); });
}

}  // namespace asar
