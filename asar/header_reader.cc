#include "asar/header_reader.h"

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <unordered_set>

#include "asar/errors.h"
#include "asar/header_value.h"

namespace asar {
namespace {

using Json = nlohmann::ordered_json;

enum class Kind { root, listing, entry, value_object, value_array, record };

// Reads an "integrity" object straight into a compact record while it keeps the
// standard form, so that thousands of entries cost no JSON building. On the first event
// outside that form it gives back what it took, as JSON, and reading goes on as usual.
class RecordReader {
 public:
  static constexpr std::array<std::string_view, 4> KEYS = {"algorithm", "hash", "blockSize", "blocks"};

  void reset() { *this = RecordReader(); }

  bool key(std::string_view k) {
    auto it = std::find(KEYS.begin(), KEYS.end(), k);
    std::size_t id = static_cast<std::size_t>(it - KEYS.begin());
    if (it == KEYS.end() || std::find(taken_.begin(), taken_.end(), id) != taken_.end()) return false;
    current_ = id;
    return true;
  }

  bool scalar(const Json& v) {
    if (in_blocks_) return take_block(v);
    bool ok = (current_ == 0 && v.is_string() && v.get_ref<const std::string&>() == ALGORITHM) ||
              (current_ == 1 && take_hash(v)) ||
              (current_ == 2 && v.is_number_integer() && v == BLOCK_SIZE);
    if (ok) taken_.push_back(current_);
    return ok;
  }

  bool start_array() {
    if (current_ != 3 || in_blocks_) return false;
    taken_.push_back(current_);
    return in_blocks_ = true;
  }

  bool in_blocks() const { return in_blocks_; }
  void end_array() { in_blocks_ = false; }
  bool complete() const { return taken_.size() == KEYS.size(); }
  // The record read, handed over: the reader is reset before its next use.
  IntegrityRecord take() { return std::move(record_); }

  // What was taken so far, in the order of the text.
  Json partial() const {
    Json out = Json::object();
    Json whole = record_.to_json();
    for (std::size_t id : taken_) out[std::string(KEYS[id])] = whole[std::string(KEYS[id])];
    return out;
  }

 private:
  bool take_hash(const Json& v) {
    auto d = v.is_string() ? digest_from_hex(v.get_ref<const std::string&>()) : std::nullopt;
    if (d) record_.hash = *d;
    return d.has_value();
  }
  bool take_block(const Json& v) {
    auto d = v.is_string() ? digest_from_hex(v.get_ref<const std::string&>()) : std::nullopt;
    if (d) record_.blocks.push_back(*d);
    return d.has_value();
  }

  IntegrityRecord record_;
  std::vector<std::size_t> taken_;
  std::size_t current_ = 0;
  bool in_blocks_ = false;
};

struct Frame {
  Kind kind;
  Metadata* node = nullptr;   // entry; listing: the entry being read
  Metadata* dir = nullptr;    // listing: its directory, nullptr for the root
  EntryMembers members{};      // entry
  Json* container = nullptr;  // value_object, value_array
  std::string key{};          // the last key met
  bool has_files = false;     // root, entry: the key "files" was met
  std::unordered_set<std::string> names{};  // listing: the names met
};

[[noreturn]] void refuse_root() { throw ValueError("archive header is not an object"); }

[[noreturn]] void refuse_entry(const Metadata& node) {
  throw ValueError(node.path + ": header entry is not an object");
}

// `dir`: the entry whose "files" it is, nullptr for the root.
[[noreturn]] void refuse_files(const Metadata* dir) {
  throw ValueError((dir ? dir->path : std::string("archive header")) + ": \"files\" is not an object");
}

// Feeds the sink while the text holds no repeated key in its root, its listings or its
// entries. A repeated key, or a failure inside the tree (which a later value of the
// same key may take away), stops feeding; the rest is still read for its syntax, its
// depth and repeated keys, so that the caller can tell which result stands.
class Handler {
 public:
  Handler(HeaderSink& sink, int max_depth) : sink_(sink), max_depth_(max_depth) {}

  bool saw_repeated_key() const { return repeated_; }
  const std::exception_ptr& failure() const { return failure_; }

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(v); }
  bool string(Json::string_t& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t& v) { return scalar(Json::binary(std::move(v))); }

  bool key(Json::string_t& k) {
    if (in_record() && !record_.key(k)) leave_record();
    Frame& top = stack_.back();
    if (top.kind == Kind::listing) {
      if (!top.names.insert(k).second) repeated();
      top.node = nullptr;
      feed([&] { top.node = &sink_.entry(top.dir, k); });
    } else if ((top.kind == Kind::root || top.kind == Kind::entry) && k == "files") {
      if (top.has_files) repeated();
      top.has_files = true;
    }
    top.key = std::move(k);
    return true;
  }

  bool start_object(std::size_t) {
    deeper();
    if (stack_.empty()) return push({Kind::root});
    if (in_record()) leave_record();
    Frame& top = stack_.back();
    if (top.kind == Kind::entry && top.key == "integrity") {
      top.members.integrity.reset();
      top.members.record.reset();
      record_.reset();
      return push({Kind::record, top.node});
    }
    if (top.kind == Kind::listing) return push({Kind::entry, top.node});
    if (at_files(top)) {
      if (top.kind == Kind::entry) feed([&] { sink_.directory_begins(*top.node); });
      return push({Kind::listing, nullptr, top.kind == Kind::entry ? top.node : nullptr});
    }
    Json& slot = next_slot() = Json::object();
    return push({Kind::value_object, nullptr, nullptr, {}, &slot});
  }

  bool end_object() {
    if (in_record()) {
      if (record_.complete()) {
        stack_[stack_.size() - 2].members.record = record_.take();
        stack_.pop_back();
        --depth_;
        return true;
      }
      leave_record();
    }
    Frame& f = stack_.back();
    feed([&] {
      if (f.kind == Kind::root && !f.has_files) throw KeyError("files");
      if (f.kind == Kind::entry && f.has_files) sink_.directory_ends(*f.node, f.members);
      else if (f.kind == Kind::entry) sink_.leaf(*f.node, f.members);
    });
    stack_.pop_back();
    --depth_;
    return true;
  }

  bool start_array(std::size_t) {
    deeper();
    if (in_record()) {
      if (record_.start_array()) return true;
      leave_record();
    }
    refuse_non_object();
    Json& slot = next_slot() = Json::array();
    return push({Kind::value_array, nullptr, nullptr, {}, &slot});
  }

  bool end_array() {
    if (in_record()) record_.end_array();
    else stack_.pop_back();
    --depth_;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  bool in_record() const { return !stack_.empty() && stack_.back().kind == Kind::record; }

  static bool at_files(const Frame& f) {
    return (f.kind == Kind::root || f.kind == Kind::entry) && f.key == "files";
  }

  void repeated() {
    repeated_ = true;
    feeding_ = false;
  }

  // Runs one step of building the tree while feeding; a failure of the tree is kept.
  template <class Step>
  void feed(const Step& step) {
    if (!feeding_) return;
    try {
      step();
    } catch (const Error&) {
      failure_ = std::current_exception();
      feeding_ = false;
    }
  }

  void deeper() {
    if (++depth_ > max_depth_) throw ValueError("archive header is nested too deeply");
  }

  bool push(Frame f) {
    stack_.push_back(std::move(f));
    return true;
  }

  // Where a directory listing, an entry or "files" must be an object.
  void refuse_non_object() {
    if (stack_.empty()) refuse_root();
    const Frame& top = stack_.back();
    feed([&] {
      if (top.kind == Kind::listing) refuse_entry(*top.node);
      if (at_files(top)) refuse_files(top.kind == Kind::entry ? top.node : nullptr);
    });
  }

  // The record frame becomes an ordinary object holding what was taken so far (and an
  // open "blocks" array its own frame), and the event that left the form goes on.
  void leave_record() {
    Frame& entry = stack_[stack_.size() - 2];
    Json& integrity = entry.members.integrity.emplace(record_.partial());
    Frame& frame = stack_.back();
    frame.kind = Kind::value_object;
    frame.container = &integrity;
    if (record_.in_blocks()) {
      frame.key = "blocks";
      push({Kind::value_array, nullptr, nullptr, {}, &integrity["blocks"]});
    }
  }

  Json& next_slot() {
    Frame& top = stack_.back();
    if (top.kind == Kind::value_array) return top.container->emplace_back();
    if (top.kind == Kind::value_object) return (*top.container)[top.key];
    if (Json* slot = top.kind == Kind::entry ? top.members.slot(top.key) : nullptr) return *slot;
    return skipped_ = nullptr;
  }

  bool scalar(Json value) {
    if (in_record() && !record_.scalar(value)) leave_record();
    if (in_record()) return true;
    refuse_non_object();
    next_slot() = std::move(value);
    return true;
  }

  HeaderSink& sink_;
  int max_depth_;
  int depth_ = 0;
  bool feeding_ = true;
  bool repeated_ = false;
  std::exception_ptr failure_;
  std::deque<Frame> stack_;  // references into it stay valid while it grows
  Json skipped_;             // receives members nothing reads
  RecordReader record_;      // the "integrity" object being read, if any
};

// The members of one entry object, moved out of it.
EntryMembers members_of(Json& entry) {
  EntryMembers members;
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    if (Json* slot = members.slot(it.key())) *slot = std::move(it.value());
  }
  return members;
}

// The entries of `files`, the listing of `dir` (nullptr: the root), walked in the
// document's order.
void read_listing(Json& files, Metadata* dir, HeaderSink& sink) {
  if (!files.is_object()) refuse_files(dir);
  for (auto it = files.begin(); it != files.end(); ++it) {
    Metadata& node = sink.entry(dir, it.key());
    Json& value = it.value();
    if (!value.is_object()) refuse_entry(node);
    EntryMembers members = members_of(value);
    auto listing = value.find("files");
    if (listing == value.end()) {
      sink.leaf(node, members);
      continue;
    }
    if (!listing->is_object()) refuse_files(&node);
    sink.directory_begins(node);
    read_listing(*listing, &node, sink);
    sink.directory_ends(node, members);
  }
}

// The whole text as one document: a repeated key holds its last value at the place of
// its first, as in any map.
void read_document(std::string_view text, HeaderSink& sink) {
  Json document = Json::parse(text);
  if (!document.is_object()) refuse_root();
  auto files = document.find("files");
  if (files == document.end()) throw KeyError("files");
  read_listing(*files, nullptr, sink);
}

// The library takes a NUL byte for the end of its input, so a text that parsed holds
// any NUL after its one value, where only white space may follow.
void refuse_nul_after_value(std::string_view text) {
  std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return;
  throw Json::parse_error::create(
      101, at + 1, "syntax error while parsing value - NUL byte after the value; expected end of input", nullptr);
}

}  // namespace

Json* EntryMembers::slot(std::string_view key) {
  for (auto [name, member] : {std::pair{"link", &link}, {"unpacked", &unpacked}, {"integrity", &integrity},
                              {"size", &size}, {"offset", &offset}, {"executable", &executable}}) {
    if (key == name) {
      if (member == &integrity) record.reset();
      return &member->emplace();
    }
  }
  return nullptr;
}

bool truth_of(const std::optional<Json>& member) { return member && truth_value(*member); }

void read_header(std::string_view text, HeaderSink& sink, int max_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) throw ValueError("archive header begins with a byte-order mark");
  Handler handler(sink, max_depth);
  Json::sax_parse(text, &handler);
  refuse_nul_after_value(text);
  if (handler.saw_repeated_key()) {
    // Rare enough (no writer from a map makes one) to afford the document.
    sink.restart();
    read_document(text, sink);
  } else if (handler.failure()) {
    std::rethrow_exception(handler.failure());
  }
}

}  // namespace asar
