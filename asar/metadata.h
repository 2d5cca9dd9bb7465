#pragma once
// One node of an archive's header tree: a directory, a link or a file. The archive
// owns every node (AsarArchive::metas); children maps only refer to nodes of the same
// archive. Fields of an earlier kind stay in a node and are ignored.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "asar/boxed.h"
#include "asar/integrity.h"
#include "asar/stream.h"

namespace asar {

enum class Type { DIRECTORY = 1, LINK = 2, FILE = 3 };

struct Metadata {
  // The node's path below `parent`: its one name for a node of an archive's tree, the
  // whole path for a node made on its own. A node's path is derived, never stored whole,
  // so that a long name is paid for once, not once for every node below it.
  std::string name;
  std::optional<Type> type{};
  std::optional<std::map<std::string, Metadata*>> files{};  // children by name
  Boxed<std::string> link{};                               // target, from the archive root
  bool unpacked = false;
  std::uint32_t read_place = 0;  // while a header is read: the node's place in the list being built
  std::int64_t size = 0;
  std::int64_t offset = 0;  // from the start of the body
  Boxed<Integrity> integrity{};
  bool executable = false;
  Boxed<std::filesystem::path> file_path{};        // content on disk
  std::shared_ptr<Stream> file_reader{};           // content from a stream
  const Metadata* parent = nullptr;                // nullptr: the root, or a node made alone
  // An unpacked file read from an archive: the side directory its content lies in, below
  // the node's path (kept apart, as the path is derived).
  const std::filesystem::path* side_directory = nullptr;

  // "/"-separated, relative to the archive root; "" is the root.
  std::string path() const;
  // Where the content lies on disk: `file_path`, or the node's place in its side directory.
  std::optional<std::filesystem::path> content_path() const;

  // Makes the node a link; the children map stays.
  void set_link(const std::string& link_in);
  // Makes the node an empty directory, letting go of earlier children.
  void set_dir(bool unpacked_in);
  // Makes the node the file at `file_path_in` (links followed): size and executable
  // flag from its status, integrity from reading it. File-system errors pass; fields
  // assigned before a failure keep their new values.
  void set_file(const std::filesystem::path& file_path_in, bool unpacked_in);
  // Makes the node a file whose content is `reader`: reads it whole for size and
  // integrity, then rewinds it. Keeps the executable flag.
  void set_stream(std::shared_ptr<Stream> reader, bool unpacked_in);
  // Copies another node's path, kind and attributes, never `files` or `offset`; a
  // content stream becomes shared by both nodes.
  void set_from_other(const Metadata& other);
  // The node's header object with everything below it (keys sorted when dumped).
  nlohmann::json to_dict() const;
};

}  // namespace asar
