#include "asar/header_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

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

  // A text value; nearly every text of a header is a digest, taken here without
  // building a JSON value for it.
  bool text(std::string_view v) {
    if (in_blocks_) return take_block(v);
    bool ok = (current_ == 0 && v == ALGORITHM) || (current_ == 1 && take_hash(v));
    if (ok) taken_.push_back(current_);
    return ok;
  }

  bool scalar(const Json& v) {
    if (v.is_string()) return text(v.get_ref<const std::string&>());
    if (in_blocks_ || current_ != 2 || !v.is_number_integer() || v != BLOCK_SIZE) return false;
    taken_.push_back(current_);
    return true;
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
  bool take_hash(std::string_view v) {
    auto d = digest_from_hex(v);
    if (d) record_.hash = *d;
    return d.has_value();
  }
  bool take_block(std::string_view v) {
    auto d = digest_from_hex(v);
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
  bool has_files = false;     // root, entry
};

class Handler {
 public:
  Handler(HeaderSink& sink, int max_depth) : sink_(sink), max_depth_(max_depth) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(v); }
  bool string(Json::string_t& v) { return (in_record() && record_.text(v)) || scalar(std::move(v)); }
  bool binary(Json::binary_t& v) { return scalar(Json::binary(std::move(v))); }

  bool key(Json::string_t& k) {
    if (in_record() && !record_.key(k)) leave_record();
    Frame& top = stack_.back();
    if (top.kind == Kind::listing) top.node = &sink_.entry(top.dir, k);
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
      top.has_files = true;
      if (top.kind == Kind::entry) sink_.directory_begins(*top.node);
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
    if (f.kind == Kind::root && !f.has_files) throw KeyError("files");
    if (f.kind == Kind::entry && f.has_files) sink_.directory_ends(*f.node, f.members);
    else if (f.kind == Kind::entry) sink_.leaf(*f.node, f.members);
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

  void deeper() {
    if (++depth_ > max_depth_) throw ValueError("archive header is nested too deeply");
  }

  bool push(Frame f) {
    stack_.push_back(std::move(f));
    return true;
  }

  // Where a directory listing, an entry or "files" must be an object.
  void refuse_non_object() {
    if (stack_.empty()) throw ValueError("archive header is not an object");
    const Frame& top = stack_.back();
    if (top.kind == Kind::listing) throw ValueError(top.node->path + ": header entry is not an object");
    if (at_files(top)) {
      std::string where = top.kind == Kind::entry ? top.node->path : "archive header";
      throw ValueError(where + ": \"files\" is not an object");
    }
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
  std::deque<Frame> stack_;  // references into it stay valid while it grows
  Json skipped_;             // receives members nothing reads
  RecordReader record_;      // the "integrity" object being read, if any
};

// Reads the plain form nearly every header has: ASCII text without escapes, whole
// numbers, no fractions. It feeds the handler the same events as the JSON library's
// parser, each after the same token and grammar check, so a handler failure is the
// one the library would give. On the first token outside that form (or any fault of
// the text) it gives up, and the library reads the whole text again from the start.
class PlainReader {
 public:
  PlainReader(std::string_view text, Handler& handler) : p_(text.data()), end_(p_ + text.size()), h_(handler) {}

  // False: the text left the plain form; the events given so far are to be undone.
  bool run() {
    std::vector<bool> open;  // per open container: an array (else an object)
    Token t = next();
    Step step = Step::more;
    while (step == Step::more) {
      step = value(t, open);
      if (step == Step::done) step = after_value(open, t);
    }
    return step == Step::finished;
  }

 private:
  enum class Token { begin_object, end_object, begin_array, end_array, colon, comma, string, number, yes, no, null, end, other };
  // more: `t` holds the first token of the next value; done: a value was read whole.
  enum class Step { failed, more, done, finished };

  // Reads the value that begins with token `t`: a scalar or empty container is done;
  // a container is opened, `t` then holding its first value's first token.
  Step value(Token& t, std::vector<bool>& open) {
    switch (t) {
      case Token::begin_object:
        h_.start_object(static_cast<std::size_t>(-1));
        if ((t = next()) == Token::end_object) return h_.end_object(), Step::done;
        open.push_back(false);
        return member(t);
      case Token::begin_array:
        h_.start_array(static_cast<std::size_t>(-1));
        if ((t = next()) == Token::end_array) return h_.end_array(), Step::done;
        open.push_back(true);
        return Step::more;
      case Token::string: return h_.string(text_), Step::done;
      case Token::number: return h_.number_unsigned(number_), Step::done;
      case Token::yes: return h_.boolean(true), Step::done;
      case Token::no: return h_.boolean(false), Step::done;
      case Token::null: return h_.null(), Step::done;
      default: return Step::failed;
    }
  }

  // After a value: closes the containers that end with it, then either moves `t` to the
  // next value's first token or finds the end of the text.
  Step after_value(std::vector<bool>& open, Token& t) {
    while (true) {
      t = next();
      if (open.empty()) return t == Token::end ? Step::finished : Step::failed;
      bool array = open.back();
      if (t == Token::comma) {
        t = next();
        return array ? Step::more : member(t);
      }
      if (t != (array ? Token::end_array : Token::end_object)) return Step::failed;
      array ? h_.end_array() : h_.end_object();
      open.pop_back();
    }
  }

  // Key token `t` of an object member and its colon; `t` is then the value's first token.
  Step member(Token& t) {
    if (t != Token::string) return Step::failed;
    h_.key(text_);
    if (next() != Token::colon) return Step::failed;
    t = next();
    return Step::more;
  }

  Token next() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    if (p_ == end_) return Token::end;
    switch (*p_++) {
      case '{': return Token::begin_object;
      case '}': return Token::end_object;
      case '[': return Token::begin_array;
      case ']': return Token::end_array;
      case ':': return Token::colon;
      case ',': return Token::comma;
      case '"': return string();
      case 't': return word("rue", Token::yes);
      case 'f': return word("alse", Token::no);
      case 'n': return word("ull", Token::null);
      default: return --p_, number();
    }
  }

  // Whether [from, to) holds only printable ASCII and no backslash, eight bytes a step.
  static bool plain_text(const char* from, const char* to) {
    constexpr std::uint64_t ONES = 0x0101010101010101u, HIGH = 0x8080808080808080u;
    std::uint64_t bad = 0;
    for (; to - from >= 8; from += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, from, 8);
      std::uint64_t slash = w ^ (ONES * '\\');
      bad |= w | ((w - ONES * 0x20) & ~w) | ((slash - ONES) & ~slash);
    }
    for (; from < to; ++from) {
      auto c = static_cast<unsigned char>(*from);
      bad |= static_cast<std::uint64_t>(c == '\\' || c < 0x20) << 7 | c;
    }
    return (bad & HIGH) == 0;
  }

  // Found by its closing quote first, then checked whole: far quicker than byte by byte.
  Token string() {
    const char* start = p_;
    auto close = static_cast<const char*>(std::memchr(start, '"', static_cast<std::size_t>(end_ - start)));
    if (!close) return Token::other;
    if (!plain_text(start, close)) return Token::other;
    text_.assign(start, close);
    p_ = close + 1;
    return Token::string;
  }

  Token word(std::string_view rest, Token token) {
    if (static_cast<std::size_t>(end_ - p_) < rest.size() || std::string_view(p_, rest.size()) != rest) return Token::other;
    p_ += rest.size();
    return token;
  }

  // Up to 18 digits without a leading zero always fit; the library reads every other
  // number (negative, with a fraction or exponent, "01") and so reports its faults.
  Token number() {
    const char* start = p_;
    number_ = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 19) {
      number_ = number_ * 10 + static_cast<unsigned>(*p_++ - '0');
      if (number_ == 0) break;  // "0" is a whole number; a digit after it is not
    }
    std::size_t digits = static_cast<std::size_t>(p_ - start);
    bool more = p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E');
    return digits == 0 || digits > 18 || more ? Token::other : Token::number;
  }

  const char* p_;
  const char* end_;
  Handler& h_;
  std::string text_;
  Json::number_unsigned_t number_ = 0;
};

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
  {
    Handler handler(sink, max_depth);
    if (PlainReader(text, handler).run()) return;
  }
  sink.restart();
  Handler handler(sink, max_depth);
  Json::sax_parse(text, &handler);
}

}  // namespace asar
