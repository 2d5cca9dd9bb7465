#pragma once
// Reads an archive's header text event by event, so that the tree of nodes is built
// without first holding the whole JSON document: entries reach the sink in text order,
// each directory before its entries. Only a text with a repeated key is read again as
// one document.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "asar/metadata.h"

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

class HeaderSink {
 public:
  virtual ~HeaderSink() = default;
  // The node for entry `name` of directory `dir` (nullptr: the root); may refuse it.
  virtual Metadata& entry(Metadata* dir, const std::string& name) = 0;
  // The entry holds "files": it is a directory, whose entries follow.
  virtual void directory_begins(Metadata& node) = 0;
  // The directory's object ended; `members` holds its members other than "files".
  virtual void directory_ends(Metadata& node, const EntryMembers& members) = 0;
  // A link or file entry, whole; the sink may take what `members` holds.
  virtual void leaf(Metadata& node, EntryMembers& members) = 0;
  // Everything made so far is to be dropped: the entries come again from the start.
  virtual void restart() = 0;
};

// Parses `text` strictly as one JSON value (UTF-8, no byte-order mark, nothing but white
// space after it, nesting at most `max_depth`) and feeds `sink` the tree that reading it
// into a map gives: a key repeated in an object holds its last value at the place of
// its first. JSON errors pass unchanged and come before failures inside the tree; a root without
// "files" throws KeyError; a value of the wrong kind where an object is needed throws
// ValueError; the sink's failures pass unchanged.
void read_header(std::string_view text, HeaderSink& sink, int max_depth);

}  // namespace asar
