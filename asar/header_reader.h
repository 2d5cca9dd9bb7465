#pragma once
// Reads an archive's header text event by event, so that the tree of nodes is built
// without first holding the whole text or a JSON document: entries reach the sink in
// text order, each directory before its entries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "asar/metadata.h"
#include "asar/stream.h"

namespace asar {

// The members of one entry that decide its kind and attributes; others are skipped.
struct EntryMembers {
  std::optional<nlohmann::ordered_json> link, unpacked, integrity, size, offset, executable;
  std::optional<IntegrityRecord> record;  // "integrity" in its standard form, read compactly

  // Where the value of member `key` goes; nullptr for a member that is skipped.
  nlohmann::ordered_json* slot(std::string_view key);
};

// The truth value of a member; false when absent.
bool truth_of(const std::optional<nlohmann::ordered_json>& member);

// Whether `name` names a child of the directory being read by itself: not empty, not
// ".", no "/". Other names are found by the lookup of the whole path.
bool is_plain_name(std::string_view name);

class HeaderSink {
 public:
  // A place in the node list as it is being built; 0 is before the first node.
  using Place = std::uint32_t;

  virtual ~HeaderSink() = default;
  // The node for entry `name` of directory `dir` (nullptr: the root); may refuse it.
  // Makes at most one node, which is then the last in the list, at node.read_place.
  virtual Metadata& entry(Metadata* dir, const std::string& name) = 0;
  // The entry holds "files": it is a directory, whose entries follow.
  virtual void directory_begins(Metadata& node) = 0;
  // The directory's object ended; `members` holds its members other than "files".
  virtual void directory_ends(Metadata& node, const EntryMembers& members) = 0;
  // A link or file entry, whole; the sink may take what `members` holds.
  virtual void leaf(Metadata& node, EntryMembers& members) = 0;

  // For a key met again, whose later value takes the place of the earlier one:
  // the place of the last node in the list.
  virtual Place last_place() = 0;
  // Drops the nodes listed after `from`, up to and including `to`, from the list and
  // frees them; nothing else may refer to them.
  virtual void drop_after(Place from, Place to) = 0;
  // Moves the nodes listed after `from`, to the end, to just after `anchor`.
  virtual void move_after(Place anchor, Place from) = 0;
  // Makes `node` (nullptr: the root) an empty directory as the lookup makes it.
  virtual void reset(Metadata* node) = 0;
};

// Parses the `size` bytes of header text that `in` holds from its position strictly as
// one JSON value (UTF-8, no byte-order mark, nothing but white space after it, nesting at
// most `max_depth`), reading it in chunks, and feeds `sink` the tree that reading it
// into a map gives: a key repeated in an object holds its last value at the place of
// its first, in time linear in the text. JSON errors pass unchanged and come before
// failures inside the tree; a root that is no object throws ValueError, one without
// "files" KeyError; a value of the wrong kind where an object is needed throws
// ValueError; so does a repeated name where names of other forms ("./a", "a/b") reach
// into the tree; the sink's failures pass unchanged. Stream failures pass at once.
void read_header(Stream& in, std::uint64_t size, HeaderSink& sink, int max_depth);

}  // namespace asar
