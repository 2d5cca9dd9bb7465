// The on-disk form: prefix, header text, padding, body; and the side directory.
#include <cstring>
#include <deque>
#include <utility>

#include "asar/archive_path.h"
#include "asar/asar.h"
#include "asar/errors.h"
#include "asar/header_reader.h"
#include "asar/header_value.h"
#include "asar/limited_reader.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace asar {
namespace {

using Json = nlohmann::ordered_json;

std::uint32_t le32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void put_le32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

const Json& required(const std::optional<Json>& member, const char* key) {
  if (!member) throw KeyError(key);
  return *member;
}

// The integer `value` holds; the node's path is worked out only for a failure's message.
std::int64_t entry_integer(const Json& value, const Metadata& node, const char* member) {
  try {
    return integer_value(value, member);
  } catch (const ValueError&) {
    return integer_value(value, node.path() + " " + member);
  }
}

std::int64_t checked_size(const std::optional<Json>& member, const Metadata& node) {
  const Json& value = required(member, "size");
  std::int64_t size = value.is_number_integer() ? entry_integer(value, node, "size") : -1;
  if (size < 0) throw ValueError(node.path() + ": invalid size in archive header");
  return size;
}

// Every source is copied whole; a source that no longer holds the size recorded for
// it would shift every later file, so that is a failure, not a corrupt archive.
void check_copied(const Metadata& node, std::uint64_t copied) {
  if (copied != static_cast<std::uint64_t>(node.size)) {
    throw ValueError(node.path() + ": content changed size while the archive was written");
  }
}

std::string compact(const nlohmann::json& value) { return value.dump(-1, ' ', false); }

// The header text of the tree below `dir`, piece by piece: exactly the compact dump of
// dir.to_dict(), keys in the same byte order, each non-directory node's object from its
// own to_dict().
template <class Out>
void emit_header(const Metadata& dir, const Out& out) {
  out(R"({"files":{)");
  bool first = true;
  for (const auto& [name, child] : dir.files.value()) {
    out(first ? "" : ",");
    first = false;
    out(compact(name));
    out(":");
    if (child->type == Type::DIRECTORY) emit_header(*child, out);
    else out(compact(child->to_dict()));
  }
  out("}}");
}

// A node's whole content, from its file on disk or its rewound stream, onto `out`.
std::uint64_t copy_content(const Metadata& node, FileStream& out) {
  if (std::optional<std::filesystem::path> on_disk = node.content_path()) {
    FileStream in(*on_disk, FileStream::Mode::read);
    return copy_stream(in, out);
  }
  if (!node.file_reader) throw ValueError(node.path() + ": file has no content source");
  return node.file_reader->copy_all_to(out);
}

// A name or link target with a NUL byte names no file on any system: the system would
// take only the part before it.
void refuse_nul(std::string_view text, const std::string& what) {
  if (text.find('\0') != std::string_view::npos) {
    throw ValueError(what + " holds a NUL byte: " + nlohmann::json(text).dump(-1, ' ', true));
  }
}

}  // namespace

// Builds the archive's nodes as the header text is read. The node list is kept as a
// chain of places while reading (place i + 1 is metas[i], 0 the start), so that a
// repeated key can put its later value's nodes where its earlier ones stood.
class AsarArchive::TreeBuilder final : public HeaderSink {
 public:
  explicit TreeBuilder(AsarArchive& archive) : archive_(archive) {}

  Metadata& entry(Metadata* dir, const std::string& name) override {
    Metadata& parent = dir ? *dir : archive_._header;
    if (climbs_out(parent, name)) throw ValueError("entry name leaves the archive: " + name);
    refuse_nul(name, "entry name");
    // A plain name is a child of the directory being read, which is what a lookup of
    // the whole path would find; other names take the lookup.
    Metadata& node = is_plain_name(name) ? archive_._child(parent, name)
                                         : archive_._search_node_from_path(join_below(parent, name));
    link_new();
    return node;
  }
  void directory_begins(Metadata& node) override { node.set_dir(false); }
  void directory_ends(Metadata& node, const EntryMembers& members) override {
    node.unpacked = truth_of(members.unpacked);
  }
  void leaf(Metadata& node, EntryMembers& members) override {
    archive_._fill_leaf(node, members);
    if (node.type == Type::FILE && !node.unpacked) {
      // The windows share one allocation: an archive may have hundreds of thousands.
      LimitedReader& window = windows_->emplace_back(archive_._asar_io, archive_._offset + node.offset, node.size);
      node.file_reader = std::shared_ptr<Stream>(windows_, &window);
    }
  }

  Place last_place() override { return last_; }

  void drop_after(Place from, Place to) override {
    reordered_ = true;
    for (Place p = next_[from];; p = next_[p]) {
      archive_.metas[p - 1].reset();
      if (p == to) break;
    }
    next_[from] = next_[to];
    if (last_ == to) last_ = from;
  }

  void move_after(Place anchor, Place from) override {
    if (from == last_ || from == anchor) return;
    reordered_ = true;
    const Place first = next_[from], end = last_;
    next_[from] = NONE;
    last_ = from;
    next_[end] = next_[anchor];
    next_[anchor] = first;
  }

  void reset(Metadata* node) override {
    if (!node) return archive_._header.set_dir(false);
    Metadata fresh{node->name};
    fresh.parent = node->parent;
    fresh.read_place = node->read_place;
    fresh.set_dir(false);
    *node = std::move(fresh);
  }

  // The node list in the order of the chain.
  void finish() {
    if (!reordered_) return;
    std::vector<std::unique_ptr<Metadata>> ordered;
    ordered.reserve(archive_.metas.size());
    for (Place p = next_[0]; p != NONE; p = next_[p]) ordered.push_back(std::move(archive_.metas[p - 1]));
    archive_.metas = std::move(ordered);
  }

 private:
  static constexpr Place NONE = UINT32_MAX;

  static std::string join_below(const Metadata& dir, const std::string& name) {
    std::string base = dir.path();
    return base.empty() ? name : base + "/" + name;
  }

  // Whether `name` below `dir` is absolute or climbs above the root. Only a name with a
  // ".." in it needs the depth of `dir`, which is kept for the directory last asked about.
  bool climbs_out(const Metadata& dir, std::string_view name) {
    if (!name.starts_with('/') && name.find("..") == std::string_view::npos) return false;
    if (&dir != depth_of_) {
      depth_ = 0;
      for (const Metadata* n = &dir; n; n = n->parent) depth_ += n->name.empty() ? 0 : n->name == ".." ? -1 : 1;
      depth_of_ = &dir;
    }
    return leaves_root(depth_, name);
  }

  // Chains the nodes that the archive made since the last call.
  void link_new() {
    while (next_.size() <= archive_.metas.size()) {
      const auto p = static_cast<Place>(next_.size());
      next_.push_back(NONE);
      next_[last_] = p;
      last_ = p;
      archive_.metas[p - 1]->read_place = p;
    }
  }

  AsarArchive& archive_;
  std::deque<Place> next_{NONE};  // grows without copying, as the node list may be long
  Place last_ = 0;
  std::shared_ptr<std::deque<LimitedReader>> windows_ = std::make_shared<std::deque<LimitedReader>>();
  bool reordered_ = false;  // the chain is no longer the order of making
  const Metadata* depth_of_ = nullptr;
  long depth_ = 0;
};

void AsarArchive::_read_from_asar() {
  std::string prefix = _asar_io.read(16);
  if (prefix.size() < 16) throw ValueError(asar.string() + ": too short for an archive");
  const std::uint64_t header_size = le32(prefix.data() + 4);
  const std::uint64_t header_string_size = le32(prefix.data() + 12);
  if (16 + header_string_size > static_cast<std::uint64_t>(_asar_io.status().size)) {
    throw ValueError(asar.string() + ": archive is truncated, it ends inside its header");
  }
  // Every writer starts the body after the header text; one that starts inside the
  // prefix or the text would make files of the header's own bytes.
  if (header_size < header_string_size + 8) {
    throw ValueError(asar.string() + ": invalid archive, its body would start inside its header");
  }
  _offset = static_cast<std::int64_t>(header_size) + 8;
  TreeBuilder builder(*this);
  try {
    read_header(_asar_io, header_string_size, builder, MAX_HEADER_DEPTH);
  } catch (...) {
    builder.finish();
    throw;
  }
  builder.finish();
}

void AsarArchive::_fill_leaf(Metadata& node, EntryMembers& entry) {
  if (entry.link) {
    if (!entry.link->is_string()) throw ValueError(node.path() + ": link target is not a text");
    refuse_nul(entry.link->get_ref<const std::string&>(), node.path() + ": link target");
    node.set_link(qm::platform::normal_path_text(entry.link->get_ref<const std::string&>()));
    return;
  }
  node.unpacked = truth_of(entry.unpacked);
  node.type = Type::FILE;
  if (entry.record) node.integrity = std::move(*entry.record);
  else if (!entry.integrity || entry.integrity->is_null()) node.integrity.reset();
  else node.integrity = integrity_from_json(*entry.integrity);
  node.size = checked_size(entry.size, node);
  // Kept so that extracting and packing again preserves the flag.
  node.executable = truth_of(entry.executable);
  if (node.unpacked) {
    node.side_directory = &asar_unpacked;
    return;
  }
  node.offset = entry_integer(required(entry.offset, "offset"), node, "offset");
  if (node.offset < 0 || node.offset > INT64_MAX - _offset - node.size) {
    throw ValueError(node.path() + ": invalid offset in archive header");
  }
}

void AsarArchive::_write_to_asar() {
  std::int64_t current_offset = 0;
  for (auto& node : metas) {
    if (node->type == Type::FILE && !node->unpacked) {
      node->offset = current_offset;
      current_offset += node->size;
    }
  }
  // The text is produced twice, once to measure it and once into the file, so that
  // a header of many thousand entries is never held whole, as text or as a tree.
  std::int64_t string_size = 0;
  emit_header(_header, [&](std::string_view piece) { string_size += static_cast<std::int64_t>(piece.size()); });
  std::int64_t aligned_size = align_int(string_size, 4);
  if (aligned_size + 8 > static_cast<std::int64_t>(UINT32_MAX)) {
    throw ValueError("archive header is too large");
  }
  std::string buf;
  for (std::int64_t v : {std::int64_t{4}, aligned_size + 8, aligned_size + 4, string_size}) {
    put_le32(buf, static_cast<std::uint64_t>(v));
  }
  emit_header(_header, [&](std::string_view piece) {
    buf += piece;
    if (buf.size() >= qm::platform::CHUNK_SIZE) _asar_io.write_all(std::exchange(buf, {}));
  });
  buf.append(static_cast<std::size_t>(aligned_size - string_size), '\0');
  _asar_io.write_all(buf);
  _write_contents();
}

void AsarArchive::_write_contents() {
  for (auto& node : metas) {
    if (node->type != Type::FILE) continue;
    std::uint64_t copied = 0;
    if (node->unpacked) {
      std::filesystem::path dst = asar_unpacked / node->path();
      std::filesystem::create_directories(dst.parent_path());
      FileStream out(dst, FileStream::Mode::write);
      copied = copy_content(*node, out);
      out.close();
    } else {
      copied = copy_content(*node, _asar_io);
    }
    check_copied(*node, copied);
  }
}

}  // namespace asar
