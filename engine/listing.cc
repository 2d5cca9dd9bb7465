#include "engine/listing.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "asar/asar.h"
#include "engine/patch_error.h"
#include "engine/text.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr const char* ENTRY_DIFFERS =
    "アーカイブの書き換えを中止しました。次の項目が元のアーカイブと一致しません: %s\napp.asar は元のままです。";

// What the check compares of one entry; the fields of other kinds stay at their defaults.
struct Entry {
  asar::Type kind = asar::Type::FILE;
  std::int64_t size = 0;
  std::string link;
  bool executable = false;
  bool operator==(const Entry&) const = default;
};

using Listing = std::map<std::string, Entry>;

Entry entry_of(const asar::Metadata& node) {
  // A node whose kind was never set is written as a file.
  const asar::Type kind = node.type.value_or(asar::Type::FILE);
  if (kind == asar::Type::DIRECTORY) return {kind, 0, {}, false};
  if (kind == asar::Type::LINK) return {kind, 0, node.link.value_or(""), false};
  return {kind, node.size, {}, node.executable};
}

// The entries that the header names, walked from the root: a node left out of the tree
// (a directory that a later member turned into a file) is not in the archive.
Listing listing_of(const fs::path& archive) {
  Listing out;
  asar::with_archive(archive, "r", [&](asar::AsarArchive& read) {
    std::vector<const asar::Metadata*> dirs{&read.header()};
    while (!dirs.empty()) {
      const asar::Metadata* dir = dirs.back();
      dirs.pop_back();
      if (!dir->files) continue;
      for (const auto& [name, child] : *dir->files) {
        out.emplace(child->path(), entry_of(*child));
        if (child->type == asar::Type::DIRECTORY) dirs.push_back(child);
      }
    }
  });
  return out;
}

// A chain of links this deep is a cycle, which packing refuses anyway.
constexpr int MAX_HOPS = 40;

// Where the link target `target` finally leads in `listing`: every link on the way
// resolved, "." and ".." folded, as packing's canonical form writes it. A chain of links
// thus compares equal to the one hop that packing makes of it.
std::string final_target(const Listing& listing, const std::string& target) {
  std::vector<std::string> done;
  std::vector<std::string> todo;  // components still to walk, the next one last
  const auto push_components = [&](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t slash = std::min(text.find('/', at), text.size());
      parts.push_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  const auto joined = [&] {
    std::string out;
    for (const std::string& part : done) out += (out.empty() ? "" : "/") + part;
    return out;
  };
  push_components(target);
  for (int hops = 0; !todo.empty();) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    const auto it = listing.find(joined());
    if (it != listing.end() && it->second.kind == asar::Type::LINK && hops++ < MAX_HOPS) {
      done.clear();
      push_components(it->second.link);
    }
  }
  return joined();
}

// The listing with each link's target replaced by where it finally leads.
Listing resolved(const Listing& listing) {
  Listing out = listing;
  for (auto& [path, entry] : out) {
    if (entry.kind == asar::Type::LINK) entry.link = final_target(listing, entry.link);
  }
  return out;
}

const Entry* find(const Listing& listing, const std::string& path) {
  const auto it = listing.find(path);
  return it == listing.end() ? nullptr : &it->second;
}

// Whether `path` is as the edit says: untouched entries exactly as they were.
bool as_edited(const Listing& before, const Listing& after, const TreeEdits& edits, const std::string& path) {
  const Entry* old = find(before, path);
  const Entry* now = find(after, path);
  if (edits.removed.contains(path)) return !now;
  const bool file_now = now && now->kind == asar::Type::FILE;
  if (edits.written.contains(path)) return file_now;
  if (edits.changed.contains(path)) {
    return file_now && old && (old->kind != asar::Type::FILE || old->executable == now->executable);
  }
  return old && now && *old == *now;
}

std::optional<std::string> first_difference(const Listing& before, const Listing& after, const TreeEdits& edits) {
  for (const auto& [path, entry] : before) {
    if (!as_edited(before, after, edits, path)) return path;
  }
  for (const auto& [path, entry] : after) {
    if (!before.contains(path) && !as_edited(before, after, edits, path)) return path;
  }
  for (const auto* named : {&edits.changed, &edits.written}) {
    for (const std::string& path : *named) {
      if (!as_edited(before, after, edits, path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace

void check_listing(const fs::path& old_archive, const fs::path& new_archive, const TreeEdits& edits) {
  const Listing before = resolved(listing_of(old_archive));
  if (const auto path = first_difference(before, resolved(listing_of(new_archive)), edits)) {
    throw PatchError(fill(ENTRY_DIFFERS, {*path}));
  }
}

}  // namespace qm
