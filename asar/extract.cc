// Turning an archive opened for reading into files: all of it, or one file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <unordered_set>

#include "asar/archive_path.h"
#include "asar/asar.h"
#include "asar/canonical.h"
#include "asar/errors.h"
#include "platform/file.h"

namespace asar {
namespace {

namespace fs = std::filesystem;

// The destination in canonical form, with the directories made below it that have no
// link on their way: a node inside one of them needs only its own name examined.
class Destination {
 public:
  explicit Destination(std::string canonical) : root_(std::move(canonical)) {}

  // Whether `rel` names an ordinary entry of a directory made here with no link on its
  // way: unless that entry exists already, it lies exactly where its name says.
  bool plain_parent(const std::string& rel) const {
    std::size_t cut = rel.rfind('/');
    std::string_view name = cut == std::string::npos ? std::string_view(rel) : std::string_view(rel).substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || rel.starts_with('/')) return false;
    return cut == std::string::npos || plain_dirs_.contains(rel.substr(0, cut));
  }

  // The canonical form of `rel` (a node path or link target) below the destination.
  std::string resolve(const std::string& rel) const {
    if (!plain_parent(rel)) return canonical_below(root_, rel);
    std::string candidate = root_ + "/" + rel;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return canonical_below(root_, rel);
    return candidate;
  }

  // Refuses `rel` unless it resolves inside the destination.
  std::string check(const std::string& rel, bool allow_equal, const std::string& what) const {
    std::string resolved = resolve(rel);
    if (!is_within(resolved, root_, allow_equal)) {
      throw ValueError(what + ": refused, it would land outside the destination");
    }
    return resolved;
  }

  void made_directory(const std::string& rel, const std::string& resolved) {
    if (resolved == root_ + "/" + rel) plain_dirs_.insert(rel);
  }

  // Creates the file `rel` of a plain directory (plain_parent), at `path`, relative to
  // the open folder, which stays open for the folder's next files: no walk along the
  // folder's path per file. No value when something exists there.
  std::optional<FileStream> create_in_plain_dir(const std::string& rel, std::string path) {
    const std::size_t cut = rel.rfind('/');
    const char* name = rel.c_str() + (cut == std::string::npos ? 0 : cut + 1);
    const qm::platform::Fd& dir = folder(cut == std::string::npos ? "" : rel.substr(0, cut));
    return FileStream::create_new_in(dir, name, std::move(path));
  }

 private:
  std::string root_;
  std::unordered_set<std::string> plain_dirs_;
  std::optional<qm::platform::Fd> folder_;  // the folder of the last file made
  std::string folder_rel_;

  // The plain directory `rel` ("" the root), open.
  const qm::platform::Fd& folder(std::string rel) {
    if (folder_ && rel == folder_rel_) return *folder_;
    folder_ = qm::platform::open_file(rel.empty() ? root_ : root_ + "/" + rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    folder_rel_ = std::move(rel);
    return *folder_;
  }
};

// A link of the finished tree must lead inside the destination; a loop leads nowhere.
void check_link_on_disk(const Destination& destination, const Metadata& link) {
  try {
    destination.check(link.path(), true, link.path() + " -> " + link.link.value_or(""));
  } catch (const fs::filesystem_error& e) {
    if (e.code() != std::errc::too_many_symbolic_link_levels) throw;
  }
}

void make_link(const fs::path& at, const fs::path& target) {
  std::error_code ec;
  fs::create_symlink(target, at, ec);
  if (ec == std::errc::file_exists) {
    if (::unlink(at.c_str()) != 0) qm::platform::throw_errno("unlink", at);
    fs::create_symlink(target, at);
  } else if (ec) {
    throw fs::filesystem_error("create_symlink", target, at, ec);
  }
}

const Metadata& content_node(AsarArchive& archive, const Metadata& start) {
  std::set<const Metadata*> followed;
  const Metadata* node = &start;
  while (node->type == Type::LINK) {
    if (!followed.insert(node).second) throw ValueError(start.path() + ": links form a loop");
    node = &archive._search_node_from_path(node->link.value_or(""), false);
  }
  return *node;
}

fs::path side_file(const Metadata& node) {
  std::optional<fs::path> on_disk = node.content_path();
  if (!on_disk) throw ValueError(node.path() + ": file has no content source");
  if (!fs::exists(*on_disk)) throw NotFoundError(*on_disk);
  return *on_disk;
}

Stream& window(const Metadata& node) {
  if (!node.file_reader) throw ValueError(node.path() + ": file has no content source");
  return *node.file_reader;
}

// Reading it from its start: an empty window yields nothing wherever it starts, even
// past what a file can hold.
Stream& rewound_window(const Metadata& node) {
  Stream& in = window(node);
  if (node.size > 0) in.seek(0, 0);
  return in;
}

[[noreturn]] void truncated(const Metadata& node, std::uint64_t held) {
  // A short file would be sealed into a consistent archive by the next pack.
  throw ValueError(node.path() + ": archive is truncated, it holds " + std::to_string(held) + " of " +
                   std::to_string(node.size) + " bytes");
}

void extract_file(const Metadata& node, std::int64_t held, const std::function<FileStream()>& open_out) {
  std::optional<FileStream> side;
  // Only bytes that are missing make a truncation: an empty file lacks none.
  held = std::max<std::int64_t>(held, 0);
  if (node.unpacked) side.emplace(side_file(node), FileStream::Mode::read);
  else if (held < node.size) truncated(node, held);
  FileStream out = open_out();
  std::uint64_t copied = side ? copy_stream(*side, out) : window(node).copy_all_to(out);
  if (!side && copied < static_cast<std::uint64_t>(node.size)) truncated(node, copied);
  if (node.executable) out.add_mode_bits(S_IXUSR);
  out.close();
}

// `held`: how many of a packed file's bytes the archive file holds.
void extract_node(const Metadata& node, const fs::path& dst, Destination& destination,
                  std::int64_t held) {
  const std::string path = node.path();
  std::string cur_dst = dst.native() + "/" + path;
  if (node.type == Type::DIRECTORY) {
    std::string resolved = destination.check(path, false, path);
    fs::create_directories(cur_dst);
    destination.made_directory(path, resolved);
  } else if (node.type == Type::LINK) {
    destination.check(path, false, path);
    std::string target = node.link.value_or("");
    destination.check(target, true, path + " -> " + target);
    make_link(cur_dst, dst / target);
  } else {
    // A file created new in a plain directory needs no examination of its path.
    bool plain = destination.plain_parent(path);
    if (!plain) destination.check(path, false, path);
    extract_file(node, held, [&] {
      if (plain) {
        if (auto fresh = destination.create_in_plain_dir(path, cur_dst)) return std::move(*fresh);
        destination.check(path, false, path);
      }
      return FileStream(cur_dst, FileStream::Mode::write);
    });
  }
}

}  // namespace

void AsarArchive::extract(const std::optional<fs::path>& dst) {
  fs::path root = dst.value_or(fs::current_path());
  fs::create_directories(root);
  if (root.is_relative() || fs::is_symlink(root)) root = fs::canonical(root);
  Destination destination(fs::canonical(root).string());
  std::int64_t archive_size = _asar_io.seek(0, 2);
  for (const auto& node : metas) {
    extract_node(*node, root, destination, archive_size - _offset - node->offset);
  }
  // Each link was checked when it was made, but a target that climbs through a name not
  // yet on disk ("b/..") can lead out once a later link takes that name. So every link
  // is checked again on the finished tree.
  for (const auto& node : metas) {
    if (node->type == Type::LINK) check_link_on_disk(destination, *node);
  }
}

std::string AsarArchive::read(std::string_view path_in, bool follow_link) {
  const Metadata& found = _search_node_from_path(path_in, false);
  if (found.type == Type::LINK && !follow_link) return {};
  const Metadata& node = content_node(*this, found);
  if (node.type == Type::DIRECTORY) return {};
  if (node.unpacked) return FileStream(side_file(node), FileStream::Mode::read).read();
  return rewound_window(node).read();
}

void extract_archive(const fs::path& asar_path, const fs::path& dir_path) {
  with_archive(asar_path, "r", [&](AsarArchive& archive) { archive.extract(dir_path); });
}

void extract_archive(FileStream archive, const fs::path& dir_path) {
  with_archive(std::move(archive), "r", [&](AsarArchive& a) { a.extract(dir_path); });
}

}  // namespace asar
