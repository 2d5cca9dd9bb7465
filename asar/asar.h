#pragma once
// ASAR archives: a 16-byte size prefix, a JSON header tree of directories, links and
// files, the body of packed contents, and a side directory "<archive>.unpacked" for
// unpacked files. Failures are exceptions (asar/errors.h); file-system failures pass
// unchanged as std::filesystem::filesystem_error / std::system_error with errno.
//
// UINT32_MAX (<cstdint>, 4294967295) is the largest size of a file stored in the body.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asar/file_stream.h"
#include "asar/metadata.h"

namespace asar {

static_assert(UINT32_MAX == 4294967295u);

// i rounded up to a multiple of `alignment`, a power of two.
constexpr std::int64_t align_int(std::int64_t i, std::int64_t alignment) {
  return (i + alignment - 1) & ~(alignment - 1);
}

// Header objects nested deeper than this are refused: a path on disk cannot hold that
// many components, and the tree code recurses once per level.
inline constexpr int MAX_HEADER_DEPTH = 4200;

// One archive file opened for reading ("r") or writing ("w", created or truncated at
// construction). Used for exactly one scope through with_archive(). Not copyable or
// movable: the nodes' windows refer to the open file.
class AsarArchive {
 public:
  // Throws ValueError "AsarArchive requires mode 'r' or 'w'" before touching the disk
  // for any other mode; opening failures pass unchanged.
  AsarArchive(std::filesystem::path asar_in, std::string_view mode);
  // An archive on a file already open for reading ("r") or writing ("w"); its path, or
  // `name`, names the archive (and places its side directory).
  AsarArchive(FileStream file, std::string_view mode, std::optional<std::filesystem::path> name = std::nullopt);
  AsarArchive(const AsarArchive&) = delete;
  AsarArchive& operator=(const AsarArchive&) = delete;

  // Scope steps; prefer with_archive(). enter() reads the header in mode "r".
  // leave() writes the whole archive in mode "w" and closes the file.
  void enter();
  void leave();

  std::vector<std::string> list() const;  // path of every node, creation order

  // The node at `path_in`. A missing ancestor throws KeyError(component); a missing last
  // component is created as an empty directory, or throws NotFoundError(path_in) when
  // `create` is false. "" and "." give the root.
  Metadata& _search_node_from_path(std::string_view path_in, bool create = true);

  // Extracts every node under `dst` (default: the current directory). A node or link
  // that would land outside `dst` throws ValueError; when it returns, no link of the
  // tree leads out of `dst` (a loop of links leads nowhere and is kept).
  void extract(const std::optional<std::filesystem::path>& dst = std::nullopt);
  // The bytes of one file; directories and unfollowed links give "". A loop of links
  // throws ValueError.
  std::string read(std::string_view path_in, bool follow_link = true);

  // Adds every node of `other` (read mode, within its scope), contents held in memory.
  void pack_other_asar(AsarArchive& other);
  // Adds the tree below `src`. No source throws ValueError "src path not provided".
  void pack(const std::optional<std::filesystem::path>& src,
            const std::optional<std::string>& unpack = std::nullopt);
  void pack_file(std::string_view path_in, const std::filesystem::path& file_path,
                 bool should_unpack = false);
  void pack_stream(std::string_view path_in, std::shared_ptr<Stream> file_reader,
                   bool should_unpack = false);

  Metadata& header() noexcept { return _header; }
  std::int64_t body_offset() const noexcept { return _offset; }

  const std::filesystem::path asar;
  const std::filesystem::path asar_unpacked;
  std::vector<std::unique_ptr<Metadata>> metas;  // owns every node but the root

 private:
  void _read_from_asar();
  class TreeBuilder;
  // The child `name` of `dir`, made as an empty directory when missing.
  Metadata& _child(Metadata& dir, const std::string& name);
  void _fill_leaf(Metadata& node, struct EntryMembers& entry);
  void _write_to_asar();
  void _write_contents();
  void _pack(const std::filesystem::directory_entry& entry, const std::filesystem::path& src,
             const std::optional<std::string>& unpack);
  void _pack_link(const std::filesystem::path& path, const std::filesystem::path& src,
                  const std::string& path_in);
  void _pack_dir_entries(const std::filesystem::path& dir, const std::filesystem::path& src,
                         const std::optional<std::string>& unpack);
  bool _unpacked_in_parent(std::string_view path_in, bool should_unpack);
  void _place_in_body(Metadata& node);

  FileStream _asar_io;
  std::string _mode;
  Metadata _header;
  std::int64_t _offset = 0;
};

// Runs `work` inside the scope of an archive at `path` in `mode`. In mode "w" the
// archive is written on every exit; the work's failure is rethrown after the write, and
// a failure of the write takes its place. A header that fails to parse ends it before
// `work` runs.
void with_archive(const std::filesystem::path& path, std::string_view mode,
                  const std::function<void(AsarArchive&)>& work);
// The same on the open file `file`.
void with_archive(FileStream file, std::string_view mode, const std::function<void(AsarArchive&)>& work);

// Extracts the archive at `asar_path` into `dir_path`, created with its parents.
void extract_archive(const std::filesystem::path& asar_path, const std::filesystem::path& dir_path);
// The same from `archive`, a file the caller has opened for reading.
void extract_archive(FileStream archive, const std::filesystem::path& dir_path);

// Packs the tree below `dir_path` into a new archive at `asar_path`; files whose base
// name (or whose folder's base name) matches the wildcard `unpack` go to the side
// directory. The archive is written beside `asar_path` and renamed over it once whole, so
// a failure leaves whatever stood there untouched and nothing of the new archive behind
// (but for side-directory files of a write that failed part-way).
void create_archive(const std::optional<std::filesystem::path>& dir_path,
                    const std::filesystem::path& asar_path,
                    const std::optional<std::string>& unpack = std::nullopt);
// The same into `out`, a file the caller has opened for writing (for example created
// exclusively); the archive owns and closes it, and is written into it also when packing
// fails part-way.
void create_archive(const std::optional<std::filesystem::path>& dir_path, FileStream out);

}  // namespace asar
