#include "hostile_archives.h"

#include <cstdint>
#include <string_view>

namespace qm::tools {

namespace {

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A header whose root "files" holds `members` (JSON object members, comma-separated).
std::string root(std::string_view members) { return R"({"files":{)" + std::string(members) + "}}"; }

// Built by appending: GCC 12 at -O3 takes "text" + std::string for an overlapping copy.
std::string packed(std::string_view name, std::string_view size, std::string_view offset) {
  std::string out = "\"";
  out.append(name).append(R"(":{"size":)").append(size).append(R"(,"offset":)").append(offset);
  return out.append("}");
}

std::string link(std::string_view name, std::string_view target) {
  std::string out = "\"";
  out.append(name).append(R"(":{"link":")").append(target);
  return out.append("\"}");
}

// A relative path that climbs to the file-system root from any folder less than 40 deep,
// then goes down to `to`.
std::string climbing_to(const std::filesystem::path& to) {
  // Surplus climbs do no harm, since ".." at the root stays at the root. For "/a/b" the result is
  // forty "../" followed by "a/b".
  return repeated("../", 40) + to.relative_path().generic_string();
}

// Links c1..cN, each made before its own target exists, so that each is inside when it
// is made: cN points at ".", and c(k) at "c(k+1)/..", so once all exist c1 climbs N - 1
// folders up from the destination. `first` comes before them all, pointing through c1
// at `to`. N is enough to reach "/" from a destination a few folders deeper than `to`,
// and no more: the kernel follows at most 40 links.
std::string climbing_chain(std::string_view first, const std::filesystem::path& to) {
  const int n = static_cast<int>(std::distance(to.begin(), to.end())) + 6;
  std::string members = link(first, "c1/" + to.relative_path().generic_string());
  const auto c = [](int k) { return std::string("c").append(std::to_string(k)); };
  for (int k = 1; k < n; ++k) members.append(",").append(link(c(k), c(k + 1).append("/..")));
  return members.append(",").append(link(c(n), "."));
}

std::string nested(int depth) {
  // Each level opens two objects and so needs two closing braces: depth 1 gives
  // {"files":{"d":{"files":{}}}}.
  return repeated(R"({"files":{"d":)", depth) + R"({"files":{}})" + repeated("}}", depth);
}

}  // namespace

std::vector<HostileCase> hostile_cases(const std::filesystem::path& victim) {
  using K = FailureKind;
  const std::string body = "0123456789";
  const std::string abs = victim.generic_string();
  const std::string file = packed("f", "1", R"("0")");
  const std::string entry = packed("package.json", "18", R"("0")");
  const std::string manifest = R"({"main":"l/x.js"})" "\n";
  auto plain = [&](std::string header, K kind, std::string mentions = "") {
    return std::pair{archive_bytes(header, body), std::pair{kind, mentions}};
  };
  std::vector<HostileCase> cases;
  auto add = [&](std::string name, std::pair<std::string, std::pair<K, std::string>> c) {
    cases.push_back({std::move(name), std::move(c.first), c.second.first, std::move(c.second.second)});
  };
  add("DotDotName", plain(root(R"("..":{"files":{)" + file + "}}"), K::value, ".."));
  add("ClimbingName", plain(root(R"("a":{"files":{)" + packed(climbing_to(victim / "x"), "1", R"("0")") + "}}"),
                            K::value));
  add("AbsoluteName", plain(root(packed(abs + "/x", "1", R"("0")")), K::value, abs));
  add("LinkClimbingOut", plain(root(link("l", climbing_to(victim))), K::value, "l"));
  add("LinkAbsoluteOutside", plain(root(link("l", abs)), K::value, abs));
  add("LinkToParent", plain(root(link("l", "..")), K::value, "l"));
  add("FileWrittenThroughLink", plain(root(climbing_chain("l", victim) + "," + packed("l/x", "1", R"("0")")),
                                      K::value, "l/x"));
  add("LinksThroughLinks", {archive_bytes(root(entry + "," + climbing_chain("l", victim)), manifest),
                            {K::value, "l"}});
  add("CyclicLinksWrittenThrough", plain(root(link("a", "b") + "," + link("b", "a") + "," +
                                              packed("a/x", "1", R"("0")")),
                                         K::file_system));
  add("DuplicateKeyTurnsDirIntoOutsideLink",
      plain(root(R"("a":{"files":{}},)" + link("a", climbing_to(victim))), K::value));
  add("DuplicateKeyTurnsFileIntoAbsoluteLink", plain(root(file + "," + link("f", abs)), K::value, abs));
  const std::string cut = root(packed("big.bin", "4", R"("0")")).substr(0, 20);
  // A NUL byte ends a path for the system: "..\u0000x" would be the parent, "a\u0000b" and
  // "a\u0000c" both "a".
  add("NulNameClimbs", {archive_bytes(R"({"files":{"..\u0000x":{"files":{"evil":{"size":5,"offset":"0"}}}}})", "EVIL!"),
                        {K::value, "NUL"}});
  add("NulNamesCollide", plain(root(packed("a\\u0000b", "1", R"("0")") + "," + packed("a\\u0000c", "1", R"("1")")),
                               K::value, "NUL"));
  add("NulLinkTarget", plain(root(link("l", "..\\u0000")), K::value, "NUL"));
  add("HeaderSizePastEof", {archive_bytes(cut, "", 40), {K::value, "truncated"}});
  add("HeaderSizeLargestPastEof", {archive_bytes(cut, "", 0xFFFFFFFFu), {K::value, "truncated"}});
  add("HeaderPastEofThatParses", {archive_bytes(root(file), "", 0xFFFFFFF0u), {K::value, "truncated"}});
  // A sound client archive but for what its header size takes in after the one value:
  // its header text is padded by exactly one byte.
  std::string client = root(entry + R"(,"l":{"files":{"x.js":{"size":2,"offset":"18"}}})");
  client.insert(0, (3 - client.size() % 4 + 4) % 4, ' ');
  const std::string client_body = manifest + "x\n";
  const auto client_size = static_cast<std::uint32_t>(client.size());
  add("HeaderSizeTakesInPadding", {archive_bytes(client, client_body, client_size + 1), {K::json_parse, "NUL"}});
  add("HeaderSizeTakesInBody", {archive_bytes(client, client_body, client_size + 1 + 20), {K::value, "inside its header"}});
  std::string body_in_prefix = archive_bytes(root(packed("f", "4", R"("0")")), "body");
  body_in_prefix.replace(4, 4, std::string(4, '\0'));
  add("BodyStartsInsidePrefix", {body_in_prefix, {K::value, "inside its header"}});
  add("NonObjectRootThenBytes", plain("[]}", K::json_parse));
  add("NulAfterHeaderValue", {archive_bytes(client + std::string("\0{}", 3), client_body), {K::json_parse, "NUL"}});
  add("TooShortForPrefix", {std::string("\x04\x00\x00\x00\x10\x00", 6), {K::value, ""}});
  add("TruncatedBody", plain(root(packed("big.bin", "100", R"("0")")), K::value, "big.bin"));
  add("OffsetPastEnd", plain(root(packed("far.bin", "4", R"("1000")")), K::value, "far.bin"));
  add("InvalidUtf8Name", plain(root(packed("bad\xC3\x28name", "1", R"("0")")), K::json_parse));
  add("InvalidUtf8LinkTarget", plain(root(link("l", "\xED\xA0\x80")), K::json_parse));
  add("ByteOrderMark", plain("\xEF\xBB\xBF" + root(file), K::value, "byte-order mark"));
  add("DeepNesting", plain(nested(100000), K::value, "nested"));
  add("RootNotObject", plain("[]", K::value));
  add("FilesArray", plain(R"({"files":[]})", K::value));
  add("FilesText", plain(R"({"files":"x"})", K::value));
  add("NestedFilesNumber", plain(root(R"("d":{"files":7})"), K::value, "d"));
  add("EntryNotObject", plain(root(R"("e":5)"), K::value, "e"));
  add("RootWithoutFiles", plain(R"({"file":{}})", K::key, "files"));
  add("FileWithoutSize", plain(root(R"("f":{"offset":"0"})"), K::key, "size"));
  add("FileWithoutOffset", plain(root(R"("f":{"size":1})"), K::key, "offset"));
  add("NegativeSize", plain(root(packed("neg", "-1", R"("0")")), K::value, "neg"));
  add("HugeSize", plain(root(packed("huge", "18446744073709551615", R"("0")")), K::value, "huge"));
  add("SizeLiteralOverflowsDouble", plain(root(packed("huge", "1e3000", R"("0")")), K::json_parse));
  add("FractionalHugeSize", plain(root(packed("huge", "1e300", R"("0")")), K::value, "huge"));
  add("SizeAsText", plain(root(packed("txt", R"("1")", R"("0")")), K::value, "txt"));
  add("SizePastFourGiB", plain(root(packed("big", "4294967296", R"("0")")), K::value, "big"));
  add("NegativeOffsetText", plain(root(packed("neg", "1", R"("-5")")), K::value, "neg"));
  add("NegativeOffsetNumber", plain(root(packed("neg", "1", "-5")), K::value, "neg"));
  add("HugeOffsetText", plain(root(packed("huge", "1", R"("99999999999999999999999")")), K::value, "huge"));
  add("LargestOffset", plain(root(packed("huge", "1", R"("9223372036854775807")")), K::value, "huge"));
  add("OffsetNotANumber", plain(root(packed("nan", "1", R"("abc")")), K::value, "nan"));
  return cases;
}

}  // namespace qm::tools
