#include "asar/metadata.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace asar {
namespace {

struct stat stat_following(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw std::filesystem::filesystem_error("stat", path,
                                            std::error_code(errno, std::generic_category()));
  }
  return st;
}

nlohmann::json file_dict(const Metadata& node) {
  nlohmann::json out = nlohmann::json::object();
  out["size"] = node.size;
  out["integrity"] = node.integrity ? nlohmann::json(integrity_json(*node.integrity)) : nlohmann::json();
  if (node.unpacked) out["unpacked"] = true;
  else out["offset"] = std::to_string(node.offset);
  if (node.executable) out["executable"] = true;
  return out;
}

}  // namespace

void Metadata::set_link(const std::string& link_in) {
  type = Type::LINK;
  link = link_in;
}

void Metadata::set_dir(bool unpacked_in) {
  unpacked = unpacked_in;
  type = Type::DIRECTORY;
  files.emplace();
}

void Metadata::set_file(const std::filesystem::path& file_path_in, bool unpacked_in) {
  unpacked = unpacked_in;
  type = Type::FILE;
  struct stat st = stat_following(file_path_in);
  size = st.st_size;
  integrity = get_file_integrity(file_path_in);
  file_path = file_path_in.native();
  file_reader.reset();
  executable = (st.st_mode & S_IXUSR) != 0;
}

void Metadata::set_stream(std::shared_ptr<Stream> reader, bool unpacked_in) {
  unpacked = unpacked_in;
  type = Type::FILE;
  auto [record, count] = get_reader_integrity(*reader);
  integrity = std::move(record);
  size = count;
  reader->seek(0, 0);
  file_path.reset();
  file_reader = std::move(reader);
}

void Metadata::set_from_other(const Metadata& other) {
  path = other.path;
  type = other.type;
  if (type == Type::LINK) {
    link = other.link;
  } else if (type == Type::DIRECTORY) {
    unpacked = other.unpacked;
  } else {
    unpacked = other.unpacked;
    size = other.size;
    integrity = other.integrity;
    executable = other.executable;
    file_path = other.file_path;
    file_reader = other.file_reader;
  }
}

nlohmann::json Metadata::to_dict() const {
  if (type == Type::DIRECTORY) {
    nlohmann::json children = nlohmann::json::object();
    for (const auto& [name, child] : files.value()) children[name] = child->to_dict();
    return {{"files", std::move(children)}};
  }
  if (type == Type::LINK) return {{"link", link.value_or(".")}};
  return file_dict(*this);
}

}  // namespace asar
