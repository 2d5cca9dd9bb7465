#include "asar/metadata.h"

#include <sys/stat.h>

#include <cerrno>

#include "asar/file_stream.h"

namespace asar {
namespace {

struct OpenedFile {
  FileStream file;
  unsigned mode;
};

// The file opened for hashing, `size` and the mode taken from the open file: one open
// and one status query. When it cannot be opened, the status query by path comes first
// as ever, so a missing file fails there and an unreadable one leaves `size` set.
OpenedFile open_with_status(const std::filesystem::path& path, std::int64_t& size) {
  std::optional<FileStream> file = FileStream::try_read(path.native());
  if (!file) {
    const int open_error = errno;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) qm::platform::throw_errno("stat", path);
    size = st.st_size;
    qm::platform::throw_errno("open", path, open_error);
  }
  const qm::platform::FileStatus status = file->status();
  size = status.size;
  return {std::move(*file), status.mode};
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
  OpenedFile opened = open_with_status(file_path_in, size);
  integrity = integrity_to_end(opened.file).first;
  file_path = file_path_in.native();
  side_directory = nullptr;
  file_reader.reset();
  executable = (opened.mode & S_IXUSR) != 0;
}

void Metadata::set_stream(std::shared_ptr<Stream> reader, bool unpacked_in) {
  unpacked = unpacked_in;
  type = Type::FILE;
  auto [record, count] = get_reader_integrity(*reader);
  integrity = std::move(record);
  size = count;
  reader->seek(0, 0);
  file_path.reset();
  side_directory = nullptr;
  file_reader = std::move(reader);
}

std::string Metadata::path() const {
  std::size_t length = 0;
  for (const Metadata* n = this; n; n = n->parent) length += n->name.size() + 1;
  std::string out(length, '\0');
  std::size_t at = length;
  for (const Metadata* n = this; n; n = n->parent) {
    if (n->name.empty()) continue;
    at -= n->name.size();
    out.replace(at, n->name.size(), n->name);
    out[--at] = '/';
  }
  return out.substr(at == length ? length : at + 1);
}

std::optional<std::filesystem::path> Metadata::content_path() const {
  if (file_path || !side_directory) return file_path.as_optional();
  return *side_directory / path();
}

void Metadata::set_from_other(const Metadata& other) {
  if (std::string other_path = other.path(); other_path != path()) {
    name = std::move(other_path);
    parent = nullptr;
  }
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
    file_path = other.content_path();
    side_directory = nullptr;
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
