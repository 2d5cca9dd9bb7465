#include "asar/header_reader.h"

#include <deque>

#include "asar/errors.h"
#include "asar/header_value.h"

namespace asar {
namespace {

using Json = nlohmann::ordered_json;

enum class Kind { root, listing, entry, value_object, value_array };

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
  bool string(Json::string_t& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t& v) { return scalar(Json::binary(std::move(v))); }

  bool key(Json::string_t& k) {
    Frame& top = stack_.back();
    if (top.kind == Kind::listing) top.node = &sink_.entry(top.dir, k);
    top.key = std::move(k);
    return true;
  }

  bool start_object(std::size_t) {
    deeper();
    if (stack_.empty()) return push({Kind::root});
    Frame& top = stack_.back();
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
    const Frame& f = stack_.back();
    if (f.kind == Kind::root && !f.has_files) throw KeyError("files");
    if (f.kind == Kind::entry && f.has_files) sink_.directory_ends(*f.node, f.members);
    else if (f.kind == Kind::entry) sink_.leaf(*f.node, f.members);
    stack_.pop_back();
    --depth_;
    return true;
  }

  bool start_array(std::size_t) {
    deeper();
    refuse_non_object();
    Json& slot = next_slot() = Json::array();
    return push({Kind::value_array, nullptr, nullptr, {}, &slot});
  }

  bool end_array() {
    stack_.pop_back();
    --depth_;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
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
    if (at_files(top)) throw ValueError("\"files\" of an archive entry is not an object");
  }

  Json& next_slot() {
    Frame& top = stack_.back();
    if (top.kind == Kind::value_array) return top.container->emplace_back();
    if (top.kind == Kind::value_object) return (*top.container)[top.key];
    if (Json* slot = top.kind == Kind::entry ? top.members.slot(top.key) : nullptr) return *slot;
    return skipped_ = nullptr;
  }

  bool scalar(Json value) {
    refuse_non_object();
    next_slot() = std::move(value);
    return true;
  }

  HeaderSink& sink_;
  int max_depth_;
  int depth_ = 0;
  std::deque<Frame> stack_;  // references into it stay valid while it grows
  Json skipped_;             // receives members nothing reads
};

}  // namespace

Json* EntryMembers::slot(std::string_view key) {
  for (auto [name, member] : {std::pair{"link", &link}, {"unpacked", &unpacked}, {"integrity", &integrity},
                              {"size", &size}, {"offset", &offset}, {"executable", &executable}}) {
    if (key == name) return &member->emplace();
  }
  return nullptr;
}

bool truth_of(const std::optional<Json>& member) { return member && truth_value(*member); }

void read_header(std::string_view text, HeaderSink& sink, int max_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) throw ValueError("archive header begins with a byte-order mark");
  Handler handler(sink, max_depth);
  Json::sax_parse(text, &handler);
}

}  // namespace asar
