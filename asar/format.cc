// The on-disk form: prefix, header text, padding, body; and the side directory.
#include <cstring>

#include "asar/archive_path.h"
#include "asar/asar.h"
#include "asar/errors.h"
#include "asar/header_value.h"
#include "asar/limited_reader.h"

namespace asar {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

std::uint32_t le32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void put_le32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Parsing refuses deep nesting before the tree is built, so no later recursion over
// the header can exhaust the stack.
Json parse_header(const std::string& text) {
  if (std::string_view(text).starts_with(BOM)) {
    throw ValueError("archive header begins with a byte-order mark");
  }
  Json::parser_callback_t limit = [](int depth, Json::parse_event_t, Json&) {
    if (depth > MAX_HEADER_DEPTH) throw ValueError("archive header is nested too deeply");
    return true;
  };
  return Json::parse(text, limit);
}

const Json& object_at(const Json& parent, std::string_view key) {
  auto it = parent.find(key);
  if (it == parent.end()) throw KeyError(std::string(key));
  return *it;
}

void require_object(const Json& value, const std::string& what) {
  if (!value.is_object()) throw ValueError(what + ": header entry is not an object");
}

std::int64_t checked_size(const Json& entry, const std::string& path) {
  const Json& value = object_at(entry, "size");
  std::int64_t size = value.is_number_integer() ? integer_value(value, path + " size") : -1;
  if (size < 0) throw ValueError(path + ": invalid size in archive header");
  return size;
}

// Every source is copied whole; a source that no longer holds the size recorded for
// it would shift every later file, so that is a failure, not a corrupt archive.
void check_copied(const Metadata& node, std::uint64_t copied) {
  if (copied != static_cast<std::uint64_t>(node.size)) {
    throw ValueError(node.path + ": content changed size while the archive was written");
  }
}

// A node's whole content, from its file on disk or its rewound stream, onto `out`.
std::uint64_t copy_content(const Metadata& node, FileStream& out) {
  if (node.file_path) {
    FileStream in(*node.file_path, FileStream::Mode::read);
    return copy_stream(in, out);
  }
  if (!node.file_reader) throw ValueError(node.path + ": file has no content source");
  node.file_reader->seek(0, 0);
  return copy_stream(*node.file_reader, out);
}

}  // namespace

void AsarArchive::_read_from_asar() {
  std::string prefix = _asar_io.read(16);
  if (prefix.size() < 16) throw ValueError(asar.string() + ": too short for an archive");
  std::uint32_t header_size = le32(prefix.data() + 4);
  std::uint32_t header_string_size = le32(prefix.data() + 12);
  // Reads only what the file holds, however large the prefix claims the header is.
  Json root = parse_header(_asar_io.read(header_string_size));
  _offset = static_cast<std::int64_t>(header_size) + 8;
  _parse_metadata(root, "");
}

void AsarArchive::_parse_metadata(const Json& info, const std::string& path_in) {
  require_object(info, path_in.empty() ? "/" : path_in);
  const Json& files = object_at(info, "files");
  require_object(files, path_in.empty() ? "/" : path_in);
  for (const auto& [name, entry] : files.items()) _parse_entry(name, entry, path_in);
}

void AsarArchive::_parse_entry(const std::string& name, const Json& entry,
                               const std::string& path_in) {
  if (leaves_root(path_in, name)) throw ValueError("entry name leaves the archive: " + name);
  std::string path = path_in.empty() ? name : path_in + "/" + name;
  Metadata& node = _search_node_from_path(path);
  require_object(entry, path);
  if (entry.contains("files")) {
    node.set_dir(truth_of_key(entry, "unpacked"));
    _parse_metadata(entry, node.path);
    return;
  }
  if (auto link = entry.find("link"); link != entry.end()) {
    if (!link->is_string()) throw ValueError(path + ": link target is not a text");
    node.set_link(normal_path_text(link->get_ref<const std::string&>()));
    return;
  }
  node.unpacked = truth_of_key(entry, "unpacked");
  node.type = Type::FILE;
  auto integrity = entry.find("integrity");
  if (integrity == entry.end() || integrity->is_null()) node.integrity.reset();
  else node.integrity = *integrity;
  node.size = checked_size(entry, node.path);
  // Kept so that extracting and packing again preserves the flag.
  node.executable = truth_of_key(entry, "executable");
  if (node.unpacked) {
    node.file_path = asar_unpacked / node.path;
    return;
  }
  node.offset = integer_value(object_at(entry, "offset"), node.path + " offset");
  if (node.offset < 0 || node.offset > INT64_MAX - _offset - node.size) {
    throw ValueError(node.path + ": invalid offset in archive header");
  }
  node.file_reader = std::make_shared<LimitedReader>(_asar_io, _offset + node.offset, node.size);
}

void AsarArchive::_write_to_asar() {
  std::int64_t current_offset = 0;
  for (auto& node : metas) {
    if (node->type == Type::FILE && !node->unpacked) {
      node->offset = current_offset;
      current_offset += node->size;
    }
  }
  std::string text = _header.to_dict().dump(-1, ' ', false);
  auto string_size = static_cast<std::int64_t>(text.size());
  std::int64_t aligned_size = align_int(string_size, 4);
  if (aligned_size + 8 > static_cast<std::int64_t>(UINT32_MAX)) {
    throw ValueError("archive header is too large");
  }
  std::string head;
  for (std::int64_t v : {std::int64_t{4}, aligned_size + 8, aligned_size + 4, string_size}) {
    put_le32(head, static_cast<std::uint64_t>(v));
  }
  head += text;
  head.append(static_cast<std::size_t>(aligned_size - string_size), '\0');
  _asar_io.write_all(head);
  _write_contents();
}

void AsarArchive::_write_contents() {
  for (auto& node : metas) {
    if (node->type != Type::FILE) continue;
    std::uint64_t copied = 0;
    if (node->unpacked) {
      std::filesystem::path dst = asar_unpacked / node->path;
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
