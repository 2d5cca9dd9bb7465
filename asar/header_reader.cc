#include "asar/header_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <exception>
#include <istream>
#include <streambuf>
#include <unordered_set>
#include <utility>

#include "asar/errors.h"
#include "asar/header_value.h"
#include "platform/file.h"

namespace asar {
namespace {

using Json = nlohmann::ordered_json;

enum class Kind { root, listing, entry, value_object, value_array, record, skipped };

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

using Place = HeaderSink::Place;
constexpr Place UNKNOWN = UINT32_MAX;  // no place kept: an entry named in another form

// One entry of a listing, kept by its node's place: where the last node of its value
// stands in the list, and the failures its value raised.
struct EntryState {
  Place last = UNKNOWN;
  std::uint32_t fail_begin = 0, fail_end = 0;
};

struct Frame {
  Kind kind;
  Metadata* node = nullptr;   // entry; listing: the entry being read
  Metadata* dir = nullptr;    // listing: its directory, nullptr for the root
  bool live = true;           // its values build the tree
  EntryMembers members{};     // entry
  Json* container = nullptr;  // value_object, value_array
  std::string key{};          // the last key met
  bool has_files = false;     // root, entry: the key "files" was met
  Place value_mark = 0;       // root, entry: the last place before its own nodes; listing: of the entry being read
  std::size_t files_fail_begin = 0;  // root, entry: failures raised since its "files"
  std::unordered_set<std::string> odd_names{};  // listing: its names of other forms
  Place current = UNKNOWN;  // listing: the place of the entry being read
};

[[noreturn]] void refuse_entry(const Metadata& node) {
  throw ValueError(node.path() + ": header entry is not an object");
}

// `dir`: the entry whose "files" it is, nullptr for the root.
[[noreturn]] void refuse_files(const Metadata* dir) {
  throw ValueError((dir ? dir->path() : std::string("archive header")) + ": \"files\" is not an object");
}

// Feeds the sink as the text is read. A failure inside the tree is kept, not thrown: a
// later value of a key that holds it takes it away, so the failures that stand are known
// only at the end. A key met again drops the nodes of its earlier value and has its
// later value's nodes listed in their place.
class Handler {
 public:
  Handler(HeaderSink& sink, int max_depth) : sink_(sink), max_depth_(max_depth) {}

  // The first failure that stands, if any.
  std::exception_ptr failure() const {
    if (fatal_) return fatal_;
    if (root_not_object_) return std::make_exception_ptr(ValueError("archive header is not an object"));
    for (const auto& [failure, forgiven] : failures_) {
      if (!forgiven) return failure;
    }
    return nullptr;
  }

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
      listing_key(top, k);
    } else if ((top.kind == Kind::root || top.kind == Kind::entry) && k == "files" && top.live) {
      if (top.has_files) files_again(top);
      top.has_files = true;
      top.files_fail_begin = failures_.size();
    }
    top.key = std::move(k);
    return true;
  }

  bool start_object(std::size_t) {
    deeper();
    if (stack_.empty()) return push({Kind::root, nullptr, nullptr, true, {}, nullptr, {}, false, sink_.last_place()});
    if (in_record()) leave_record();
    Frame& top = stack_.back();
    if (!live(top)) return push({Kind::skipped, nullptr, nullptr, false});
    if (top.kind == Kind::entry && top.key == "integrity") {
      top.members.integrity.reset();
      top.members.record.reset();
      record_.reset();
      return push({Kind::record, top.node});
    }
    if (top.kind == Kind::listing) {
      return push({Kind::entry, top.node, nullptr, top.node != nullptr, {}, nullptr, {}, false, top.value_mark});
    }
    if (at_files(top)) {
      if (top.kind == Kind::entry) feed([&] { sink_.directory_begins(*top.node); });
      return push({Kind::listing, nullptr, top.kind == Kind::entry ? top.node : nullptr});
    }
    Json* slot = next_slot();
    if (!slot) return push({Kind::skipped, nullptr, nullptr, false});
    *slot = Json::object();
    return push({Kind::value_object, nullptr, nullptr, true, {}, slot});
  }

  bool end_object() {
    if (in_record()) {
      if (record_.complete()) {
        stack_[stack_.size() - 2].members.record = record_.take();
        pop();
        return true;
      }
      leave_record();
    }
    Frame& f = stack_.back();
    if (f.live) {
      feed([&] {
        if (f.kind == Kind::root && !f.has_files) throw KeyError("files");
        if (f.kind == Kind::entry && f.has_files) sink_.directory_ends(*f.node, f.members);
        else if (f.kind == Kind::entry) sink_.leaf(*f.node, f.members);
      });
    }
    pop();
    return true;
  }

  bool start_array(std::size_t) {
    deeper();
    if (in_record()) {
      if (record_.start_array()) return true;
      leave_record();
    }
    if (stack_.empty()) {
      root_not_object_ = true;
      return push({Kind::skipped, nullptr, nullptr, false});
    }
    refuse_non_object();
    Json* slot = live(stack_.back()) ? next_slot() : nullptr;
    if (!slot) return push({Kind::skipped, nullptr, nullptr, false});
    *slot = Json::array();
    return push({Kind::value_array, nullptr, nullptr, true, {}, slot});
  }

  bool end_array() {
    if (in_record()) {
      record_.end_array();
      --depth_;
    } else {
      pop();
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  bool in_record() const { return !stack_.empty() && stack_.back().kind == Kind::record; }
  bool live(const Frame& f) const { return f.live && !fatal_; }

  static bool at_files(const Frame& f) {
    return (f.kind == Kind::root || f.kind == Kind::entry) && f.key == "files";
  }

  // A name of the listing `top`: its node, and when the listing named that node before,
  // the earlier value's nodes and failures dropped.
  void listing_key(Frame& top, const std::string& k) {
    top.node = nullptr;
    top.current = UNKNOWN;
    if (!live(top)) return;
    const Place before = sink_.last_place();
    Metadata* node = nullptr;
    feed([&] { node = &sink_.entry(top.dir, k); });
    if (!node) return;
    // Plain names of one listing give a node each, so a node that was there already was
    // named before; names of other forms may reach any node, so only their text tells.
    const bool plain = is_plain_name(k);
    const bool again = plain ? sink_.last_place() == before : !top.odd_names.insert(k).second;
    if (!plain) ++odd_names_;
    if (again) {
      // Where other forms of names reach into the tree, dropping nodes could leave them
      // pointing nowhere, and the order of the text decides what they reach.
      if (odd_names_ > 0) {
        fatal_ = std::make_exception_ptr(
            ValueError(node->path() + ": a name repeated in the archive header, with names of other forms"));
        return;
      }
      EntryState& earlier = state_of(node->read_place);
      if (earlier.last != node->read_place) sink_.drop_after(node->read_place, earlier.last);
      forgive(earlier.fail_begin, earlier.fail_end);
      sink_.reset(node);
    }
    const Place place = plain ? node->read_place : UNKNOWN;
    if (place != UNKNOWN) state_of(place).fail_begin = static_cast<std::uint32_t>(failures_.size());
    top.value_mark = sink_.last_place();
    top.node = node;
    top.current = place;
  }

  EntryState& state_of(Place place) {
    if (states_.size() <= place) states_.resize(place + 1);
    return states_[place];
  }

  // The value of the listing's current entry ended: its nodes are listed after the
  // entry's own node.
  void value_ends(Frame& listing) {
    const Place place = std::exchange(listing.current, UNKNOWN);
    listing.node = nullptr;
    if (place == UNKNOWN || fatal_) return;
    EntryState& state = state_of(place);
    const Place end = sink_.last_place();
    if (end == listing.value_mark) {
      state.last = place;
    } else {
      if (listing.value_mark != place) sink_.move_after(place, listing.value_mark);
      state.last = end;
    }
    state.fail_end = static_cast<std::uint32_t>(failures_.size());
  }

  // "files" met again in `top`: the earlier listing's nodes and failures go.
  void files_again(Frame& top) {
    if (sink_.last_place() != top.value_mark) sink_.drop_after(top.value_mark, sink_.last_place());
    forgive(top.files_fail_begin, failures_.size());
    if (top.kind == Kind::entry) sink_.directory_begins(*top.node);
    else sink_.reset(nullptr);
  }

  void forgive(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && i < failures_.size(); ++i) failures_[i].second = true;
  }

  // Runs one step of building the tree; a failure of the tree is kept.
  template <class Step>
  void feed(const Step& step) {
    if (fatal_) return;
    try {
      step();
    } catch (const Error&) {
      failures_.emplace_back(std::current_exception(), false);
    }
  }

  void deeper() {
    if (++depth_ > max_depth_) throw ValueError("archive header is nested too deeply");
  }

  bool push(Frame f) {
    stack_.push_back(std::move(f));
    return true;
  }

  void pop() {
    stack_.pop_back();
    --depth_;
    if (!stack_.empty() && stack_.back().kind == Kind::listing) value_ends(stack_.back());
  }

  // Where a directory listing, an entry or "files" must be an object.
  void refuse_non_object() {
    const Frame& top = stack_.back();
    if (!live(top)) return;
    feed([&] {
      if (top.kind == Kind::listing && top.node) refuse_entry(*top.node);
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
      push({Kind::value_array, nullptr, nullptr, true, {}, &integrity["blocks"]});
    }
  }

  // Where the next value goes; nullptr for a value nothing reads.
  Json* next_slot() {
    Frame& top = stack_.back();
    if (top.kind == Kind::value_array) return &top.container->emplace_back();
    if (top.kind == Kind::value_object) return &(*top.container)[top.key];
    if (top.kind == Kind::entry) return top.members.slot(top.key);
    return nullptr;
  }

  bool scalar(Json value) {
    if (in_record() && !record_.scalar(value)) leave_record();
    if (in_record()) return true;
    if (stack_.empty()) {
      root_not_object_ = true;
      return true;
    }
    Frame& top = stack_.back();
    if (!live(top)) return true;
    refuse_non_object();
    if (Json* slot = next_slot()) *slot = std::move(value);
    if (top.kind == Kind::listing) value_ends(top);
    return true;
  }

  HeaderSink& sink_;
  int max_depth_;
  int depth_ = 0;
  bool root_not_object_ = false;
  std::size_t odd_names_ = 0;  // names other than plain ones that gave a node
  std::exception_ptr fatal_;   // a failure no later value takes away; building stops
  std::vector<std::pair<std::exception_ptr, bool>> failures_;  // in text order; true: taken away
  std::deque<EntryState> states_;  // by the place of an entry's node; grows without copying
  std::deque<Frame> stack_;  // references into it stay valid while it grows
  RecordReader record_;      // the "integrity" object being read, if any
};

// The header text from a stream, a chunk at a time, so that a large header is never held
// whole and each chunk read is a point where the stream may be stopped. Notes where the
// first NUL byte lies: the parser takes one for the end of its input.
class HeaderBuffer final : public std::streambuf {
 public:
  HeaderBuffer(Stream& in, std::uint64_t size) : in_(in), left_(size) {}

  std::uint64_t consumed() const { return loaded_ - static_cast<std::uint64_t>(egptr() - gptr()); }
  std::optional<std::uint64_t> first_nul() const { return first_nul_; }
  // Whether the text begins with a UTF-8 byte-order mark.
  bool begins_with_bom() {
    if (sgetc() == traits_type::eof()) return false;
    return std::string_view(eback(), static_cast<std::size_t>(egptr() - eback())).starts_with("\xEF\xBB\xBF");
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ == 0) return traits_type::eof();
    const std::size_t n = in_.read_into(std::span(buf_).first(std::min<std::uint64_t>(left_, buf_.size())));
    if (n == 0) return traits_type::eof();
    if (!first_nul_) {
      if (const void* nul = std::memchr(buf_.data(), '\0', n)) {
        first_nul_ = loaded_ + static_cast<std::uint64_t>(static_cast<const char*>(nul) - buf_.data());
      }
    }
    loaded_ += n;
    left_ -= n;
    setg(buf_.data(), buf_.data(), buf_.data() + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  Stream& in_;
  std::uint64_t left_;
  std::uint64_t loaded_ = 0;
  std::optional<std::uint64_t> first_nul_;
  std::array<char, qm::platform::CHUNK_SIZE> buf_{};
};

}  // namespace

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos;
}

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

void read_header(Stream& in, std::uint64_t size, HeaderSink& sink, int max_depth) {
  HeaderBuffer text(in, size);
  if (text.begins_with_bom()) throw ValueError("archive header begins with a byte-order mark");
  Handler handler(sink, max_depth);
  std::istream stream(&text);
  Json::sax_parse(stream, &handler);
  // A text that parsed ended at its end, or at a NUL byte after its one value, where
  // only white space may follow.
  if (text.first_nul() || text.consumed() < size) {
    throw Json::parse_error::create(101, text.first_nul().value_or(text.consumed()) + 1,
                                    "syntax error while parsing value - NUL byte after the value; expected end of input",
                                    nullptr);
  }
  if (std::exception_ptr failure = handler.failure()) std::rethrow_exception(failure);
}

}  // namespace asar
