// Turning an archive opened for reading into files: all of it, or one file's bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "asar/archive_path.h"
#include "asar/asar.h"
#include "asar/canonical.h"
#include "asar/errors.h"

namespace asar {
namespace {

namespace fs = std::filesystem;

// Whether `p` lies below `base` (or is `base`, when `allow_equal`); both canonical.
bool is_within(const fs::path& p, const fs::path& base, bool allow_equal) {
  auto pi = p.begin();
  for (const fs::path& part : base) {
    if (part.empty()) continue;
    while (pi != p.end() && pi->empty()) ++pi;
    if (pi == p.end() || *pi != part) return false;
    ++pi;
  }
  while (pi != p.end() && pi->empty()) ++pi;
  return allow_equal || pi != p.end();
}

// Refuses `rel` (a node path or link target) unless it resolves inside the destination.
void check_inside(const fs::path& canonical_dst, const std::string& rel, bool allow_equal,
                  const std::string& what) {
  if (!is_within(canonical_form(canonical_dst, rel), canonical_dst, allow_equal)) {
    throw ValueError(what + ": refused, it would land outside the destination");
  }
}

// A link of the finished tree must lead inside the destination; a loop leads nowhere.
void check_link_on_disk(const fs::path& canonical_dst, const Metadata& link) {
  try {
    check_inside(canonical_dst, link.path, true, link.path + " -> " + link.link.value_or(""));
  } catch (const fs::filesystem_error& e) {
    if (e.code() != std::errc::too_many_symbolic_link_levels) throw;
  }
}

void make_link(const fs::path& at, const fs::path& target) {
  std::error_code ec;
  fs::create_symlink(target, at, ec);
  if (ec == std::errc::file_exists) {
    if (::unlink(at.c_str()) != 0) {
      throw fs::filesystem_error("unlink", at, std::error_code(errno, std::generic_category()));
    }
    fs::create_symlink(target, at);
  } else if (ec) {
    throw fs::filesystem_error("create_symlink", target, at, ec);
  }
}

const Metadata& content_node(AsarArchive& archive, const Metadata& start) {
  std::set<const Metadata*> followed;
  const Metadata* node = &start;
  while (node->type == Type::LINK) {
    if (!followed.insert(node).second) throw ValueError(start.path + ": links form a loop");
    node = &archive._search_node_from_path(node->link.value_or(""), false);
  }
  return *node;
}

const fs::path& side_file(const Metadata& node) {
  if (!node.file_path) throw ValueError(node.path + ": file has no content source");
  if (!fs::exists(*node.file_path)) throw NotFoundError(*node.file_path);
  return *node.file_path;
}

Stream& window(const Metadata& node) {
  if (!node.file_reader) throw ValueError(node.path + ": file has no content source");
  node.file_reader->seek(0, 0);
  return *node.file_reader;
}

[[noreturn]] void truncated(const Metadata& node, std::uint64_t held) {
  // A short file would be sealed into a consistent archive by the next pack.
  throw ValueError(node.path + ": archive is truncated, it holds " + std::to_string(held) + " of " +
                   std::to_string(node.size) + " bytes");
}

// `held`: how many of a packed file's bytes the archive file holds.
void extract_file(const Metadata& node, const fs::path& cur_dst, std::int64_t held) {
  std::optional<FileStream> side;
  if (node.unpacked) side.emplace(side_file(node), FileStream::Mode::read);
  else if (held < node.size) truncated(node, std::max<std::int64_t>(held, 0));
  FileStream out(cur_dst, FileStream::Mode::write);
  std::uint64_t copied = copy_stream(side ? *side : window(node), out);
  if (!side && copied < static_cast<std::uint64_t>(node.size)) truncated(node, copied);
  if (node.executable) out.add_mode_bits(S_IXUSR);
  out.close();
}

}  // namespace

void AsarArchive::extract(const std::optional<fs::path>& dst) {
  fs::path root = dst.value_or(fs::current_path());
  fs::create_directories(root);
  if (root.is_relative() || fs::is_symlink(root)) root = fs::canonical(root);
  fs::path canonical_root = fs::canonical(root);
  std::int64_t archive_size = _asar_io.seek(0, 2);
  for (const auto& node : metas) _extract_node(*node, root, canonical_root, archive_size);
  // Each link was checked when it was made, but a target that climbs through a name not
  // yet on disk ("b/..") can lead out once a later link takes that name. So every link
  // is checked again on the finished tree.
  for (const auto& node : metas) {
    if (node->type == Type::LINK) check_link_on_disk(canonical_root, *node);
  }
}

void AsarArchive::_extract_node(const Metadata& node, const fs::path& dst,
                                const fs::path& canonical_dst, std::int64_t archive_size) {
  fs::path cur_dst = dst / node.path;
  check_inside(canonical_dst, node.path, false, node.path);
  if (node.type == Type::DIRECTORY) {
    fs::create_directories(cur_dst);
  } else if (node.type == Type::LINK) {
    std::string target = node.link.value_or("");
    check_inside(canonical_dst, target, true, node.path + " -> " + target);
    make_link(cur_dst, dst / target);
  } else {
    extract_file(node, cur_dst, archive_size - _offset - node.offset);
  }
}

std::string AsarArchive::read(std::string_view path_in, bool follow_link) {
  const Metadata& found = _search_node_from_path(path_in, false);
  if (found.type == Type::LINK && !follow_link) return {};
  const Metadata& node = content_node(*this, found);
  if (node.type == Type::DIRECTORY) return {};
  if (node.unpacked) return FileStream(side_file(node), FileStream::Mode::read).read();
  return window(node).read();
}

void extract_archive(const fs::path& asar_path, const fs::path& dir_path) {
  with_archive(asar_path, "r", [&](AsarArchive& archive) { archive.extract(dir_path); });
}

}  // namespace asar
