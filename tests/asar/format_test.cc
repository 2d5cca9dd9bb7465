// The file format: what the writer produces byte for byte, and what the reader accepts.
#include <gtest/gtest.h>

#include <algorithm>

#include "asar/asar.h"
#include "asar/errors.h"
#include "asar/memory_stream.h"
#include "raw_archive.h"
#include "test_support.h"

namespace asar_test {
namespace {

using qm::tools::le32;

// Reads the four little-endian words that open an archive. By their use below they are data_size,
// header_size, header_object_size and the byte length of the header text. `bytes` must hold at
// least 16 bytes.
std::vector<std::uint32_t> prefix_of(const std::string& bytes) {
  return {le32(bytes, 0), le32(bytes, 4), le32(bytes, 8), le32(bytes, 12)};
}

// Writes an archive holding `files` (path -> content) packed from memory streams.
std::string written(const fs::path& at, const std::vector<std::pair<std::string, std::string>>& files) {
  // The callback only packs. The file is read back after with_archive has returned, because the
  // header text can't be final while entries may still be added.
  asar::with_archive(at, "w", [&](asar::AsarArchive& a) {
    for (const auto& [path, bytes] : files) {
      a.pack_stream(path, std::make_shared<asar::MemoryStream>(bytes));
    }
  });
  return read_file(at);
}

TEST(Writer, ArchiveWithoutEntriesIs28Bytes) {
  Scratch tmp;
  std::string bytes = written(tmp / "a.asar", {});
  // The text {"files":{}} is 12 bytes, already a multiple of 4, so there is no padding: 12 + 4 =
  // 16 for the object size, 12 + 8 = 20 for the header size, and 16 + 12 = 28 bytes for the file.
  EXPECT_EQ(prefix_of(bytes), (std::vector<std::uint32_t>{4, 20, 16, 12}));
  EXPECT_EQ(bytes.substr(16), R"({"files":{}})");
}

TEST(Writer, HeaderIsPaddedToFourBytesAndTheBodyFollows) {
  // Name lengths 1, 2 and 4 make header lengths L, L + 1 and L + 3. These leave three different
  // remainders modulo 4, so three different amounts of padding are tried.
  Scratch tmp;
  // Both headers differ only in the length of the one name.
  for (const std::string& name : {std::string("x"), std::string("xy"), std::string("xyz1")}) {
    std::string bytes = written(tmp / "a.asar", {{name, "BODY"}});
    std::uint32_t len = le32(bytes, 12);
    // Rounds up to a multiple of 4 in integer arithmetic: 41 gives 44 / 4 * 4 = 44, and 44 gives
    // 47 / 4 * 4 = 44.
    std::uint32_t aligned = (len + 3) / 4 * 4;
    // The second word counts what follows it up to the body: two more 4-byte words and the padded
    // text. The third counts one word less. The last is the length without padding, which is how a
    // reader finds the end of the JSON.
    EXPECT_EQ(prefix_of(bytes), (std::vector<std::uint32_t>{4, aligned + 8, aligned + 4, len}));
    EXPECT_EQ(bytes.substr(16 + len, aligned - len), std::string(aligned - len, '\0'));
    // substr without a count runs to the end of the file, so this also proves that nothing is
    // written after the body.
    EXPECT_EQ(bytes.substr(16 + aligned), "BODY");
  }
}

TEST(Writer, HeaderIsCompactSortedRawUtf8) {
  Scratch tmp;
  // The names are packed in the order a, B, then the accented one, which differs from their sorted
  // order. The empty file comes first so that it can be seen to take no room in the body.
  std::string bytes = written(tmp / "a.asar", {{"a", ""}, {"B", "12"}, {"\xC3\xA9t\xC3\xA9", "345"}});
  std::string text = bytes.substr(16, le32(bytes, 12));
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos) << "non-ASCII written raw";
  // Sorting is by byte value: B is 0x42, a is 0x61 and the accented name starts with 0xC3. A
  // case-insensitive or locale order would put a before B and fail here.
  EXPECT_LT(text.find("\"B\""), text.find("\"a\""));
  EXPECT_LT(text.find("\"a\""), text.find("\"\xC3\xA9t\xC3\xA9\""));
  // Byte order also puts "blockSize" before "blocks", since the capital S (0x53) sorts below the
  // small s (0x73).
  EXPECT_NE(text.find(R"("a":{"integrity":{"algorithm":"SHA256","blockSize":4194304,"blocks":[],"hash":")"),
            std::string::npos)
      << "empty content has no block; keys sorted at every level";
  // B is packed second but starts at offset 0, because the empty file before it added no bytes.
  // The offset is a JSON string while the size is a number.
  EXPECT_NE(text.find(R"("offset":"0","size":2})"), std::string::npos);
  // The body holds the contents in packing order, "12" then "345", with nothing between them.
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "12345");
}

TEST(Writer, HeaderTextIsTheCompactDumpOfTheTree) {
  Scratch tmp;
  asar::AsarArchive a(tmp / "a.asar", "w");
  // enter and leave are called by hand instead of through with_archive, so that the finished tree
  // can be dumped before the archive is closed.
  a.enter();
  // The returned node is dropped: in an archive open for writing, looking up a path that isn't
  // there yet adds a node for it. The link and empty entries further down rely on the same effect.
  a._search_node_from_path("dir");
  a._search_node_from_path("dir/sub \"q\"");
  // The names hold what a JSON writer must treat specially: a quote, a backslash, a control
  // character that needs an escape, and multi-byte UTF-8 that must stay raw.
  for (const char* name : {"dir/sub \"q\"/x", "dir/back\\slash", "ctl\x01", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
    a.pack_stream(name, std::make_shared<asar::MemoryStream>(name));
  }
  a.pack_stream("dir/u", std::make_shared<asar::MemoryStream>("u"), true);
  a.pack_stream("dir/exe", std::make_shared<asar::MemoryStream>("e"));
  // Flags may still change after packing, as long as it is before leave, which writes the header.
  a._search_node_from_path("dir/exe").executable = true;
  a._search_node_from_path("link").set_link("dir/x");
  a._search_node_from_path("empty");
  // Indent -1 gives the form without spaces or line breaks, and the last argument false keeps
  // non-ASCII text unescaped. The dump must come after the last change to the tree and before
  // leave, or the two texts would describe different trees.
  std::string expected = a.header().to_dict().dump(-1, ' ', false);
  a.leave();
  std::string bytes = read_file(tmp / "a.asar");
  EXPECT_EQ(bytes.substr(16, le32(bytes, 12)), expected);
}

TEST(Writer, OffsetsFollowTheOrderOfPackingNotOfNames) {
  Scratch tmp;
  asar::with_archive(tmp / "a.asar", "w", [&](asar::AsarArchive& a) {
    a.pack_stream("z", std::make_shared<asar::MemoryStream>(std::string(10, 'z')));
    // Packed with the flag set, so the content goes to a file beside the archive and doesn't move
    // the offsets of the files after it.
    a.pack_stream("u", std::make_shared<asar::MemoryStream>("uu"), true);
    a.pack_stream("m", std::make_shared<asar::MemoryStream>(""));
    a.pack_stream("a", std::make_shared<asar::MemoryStream>("aaaaa"));
    // The count covers packed content alone: 10 for z, 0 for m and 5 for a. It is not a position
    // in the file, as the header isn't part of it.
    EXPECT_EQ(a.body_offset(), 15);
  });
  auto files = header_of(tmp / "a.asar")["files"];
  EXPECT_EQ(files["z"]["offset"], "0");
  EXPECT_EQ(files["m"]["offset"], "10");
  // Shares offset 10 with m: an empty file moves nothing, so two entries may start at the same
  // place. The two bytes of u would have made this 12 had they been counted.
  EXPECT_EQ(files["a"]["offset"], "10");
  EXPECT_FALSE(files["u"].contains("offset"));
  EXPECT_EQ(files["u"]["unpacked"], true);
  // Unpacked content lies in a directory named after the archive with ".unpacked" added, under the
  // entry's own path.
  EXPECT_EQ(read_file(tmp / "a.asar.unpacked/u"), "uu");
}

TEST(Writer, SourceThatChangedSizeFailsInsteadOfShiftingLaterFiles) {
  Scratch tmp;
  write_file(tmp / "src/a", "aaa");
  write_file(tmp / "src/b", "bbb");
  // Packing from disk fixes size and offset at once but reads the bytes later, when the archive is
  // closed. That is why a change made after pack returns still matters: a grows from 3 to 5 bytes,
  // b was already given offset 3, and writing all 5 would put the wrong bytes there. The error
  // therefore comes out of with_archive itself.
  EXPECT_THROW(asar::with_archive(tmp / "x.asar", "w",
                                  [&](asar::AsarArchive& a) {
                                    a.pack(tmp / "src");
                                    write_file(tmp / "src/a", "grown");
                                  }),
               asar::ValueError);
}

// A header text and what reading it must give: an error kind, or the listed nodes.
struct ReadCase {
  // Becomes part of the test's name, so it must be unique within the suite and made of characters
  // GoogleTest accepts there.
  const char* name;
  std::string header;
  const char* error;  // "key:<k>", "value", "json", or nullptr for success
  // Expected result of list(), in that order; left empty in the cases that must fail.
  std::vector<std::string> nodes;
};

class Reader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reader, AcceptsOrRefusesTheHeader) {
  Scratch tmp;
  // The body is ten bytes whatever the header claims. Cases such as offset 12 or an 18-digit size
  // still succeed, so opening an archive doesn't compare entries with the body's length.
  write_raw_archive(tmp / "a.asar", GetParam().header, "0123456789");
  std::vector<std::string> nodes;
  auto read = [&] {
    asar::with_archive(tmp / "a.asar", "r", [&](asar::AsarArchive& a) { nodes = a.list(); });
  };
  // A std::string can't be built from a null pointer, so success is turned into an empty text
  // first.
  std::string error = GetParam().error ? GetParam().error : "";
  if (error.empty()) {
    read();
    EXPECT_EQ(nodes, GetParam().nodes);
  } else if (error.starts_with("key:")) {
    // The exception must name the right key as well as have the right type: "key:size" expects a
    // key() of "size".
    expect_throw<asar::KeyError>(read, [&](const auto& e) { EXPECT_EQ(e.key(), error.substr(4)); });
  } else if (error == "value") {
    EXPECT_THROW(read(), asar::ValueError);
  } else {
    // The base class of the library's exceptions, so any kind of JSON error passes here.
    EXPECT_THROW(read(), nlohmann::ordered_json::exception);
  }
}

// Builds a chain of `levels` nested directories, all named d, the innermost empty. deep(1) is
// {"files":{"d":{"files":{}}}}. Built by loops, so that 100000 levels cost the test itself no
// stack.
std::string deep(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += R"({"files":{"d":)";
  s += R"({"files":{}})";
  for (int i = 0; i < levels; ++i) s += "}}";
  return s;
}

// The cases also fix which fault is reported. A syntax error later in the text outranks a bad
// value before it: "a":5 followed by a trailing comma gives a JSON error, not a value error.
// Offsets may be numbers or text with blanks and a plus sign, while sizes must be whole JSON
// numbers, so 1.0 and 1e2 are refused. Size and offset must also fit together: 9223372036854775800
// + 100 passes the largest signed 64-bit value, 9223372036854775807, though each fits alone.
INSTANTIATE_TEST_SUITE_P(Cases, Reader, ::testing::Values(
    ReadCase{"nested", R"({"files":{"d":{"files":{"f":{"size":1,"offset":"0"}}},"l":{"link":"d/f"}}})",
             nullptr, {"d", "d/f", "l"}},
    ReadCase{"headerorder", R"({"files":{"z":{"size":1,"offset":"0"},"a":{"size":1,"offset":"1"}}})",
             nullptr, {"z", "a"}},
    ReadCase{"offsetnumber", R"({"files":{"f":{"size":1,"offset":12}}})", nullptr, {"f"}},
    ReadCase{"offsetspaces", R"({"files":{"f":{"size":1,"offset":" +3 "}}})", nullptr, {"f"}},
    ReadCase{"unpackedneedsnooffset", R"({"files":{"f":{"size":1,"unpacked":1}}})", nullptr, {"f"}},
    ReadCase{"nofiles", R"({"file":{}})", "key:files", {}},
    ReadCase{"rootarray", "[]", "value", {}}, ReadCase{"rootnumber", "5", "value", {}},
    ReadCase{"nestedfilesnumber", R"({"files":{"d":{"files":7}}})", "value", {}},
    ReadCase{"nosize", R"({"files":{"f":{}}})", "key:size", {}},
    ReadCase{"nooffset", R"({"files":{"f":{"size":1,"unpacked":0}}})", "key:offset", {}},
    ReadCase{"missingancestor", R"({"files":{"a/b":{"size":1,"offset":"0"}}})", "key:a", {}},
    ReadCase{"dotdot", R"({"files":{"..":{"files":{}}}})", "value", {}},
    ReadCase{"climbing", R"({"files":{"d":{"files":{"../../x":{"size":1,"offset":"0"}}}}})",
             "value", {}},
    ReadCase{"absolute", R"({"files":{"/etc":{"files":{}}}})", "value", {}},
    ReadCase{"filesnotobject", R"({"files":[1]})", "value", {}},
    ReadCase{"entrynotobject", R"({"files":{"f":3}})", "value", {}},
    ReadCase{"offsettext", R"({"files":{"f":{"size":1,"offset":"12a"}}})", "value", {}},
    ReadCase{"offsetnull", R"({"files":{"f":{"size":1,"offset":null}}})", "value", {}},
    ReadCase{"offsetnegative", R"({"files":{"f":{"size":1,"offset":"-1"}}})", "value", {}},
    ReadCase{"offsethuge", R"({"files":{"f":{"size":1,"offset":"99999999999999999999"}}})", "value", {}},
    ReadCase{"offsetoverflows", R"({"files":{"f":{"size":9223372036854775800,"offset":"100"}}})",
             "value", {}},
    ReadCase{"offsetfloathuge", R"({"files":{"f":{"size":1,"offset":1e300}}})", "value", {}},
    ReadCase{"sizenegative", R"({"files":{"f":{"size":-1,"offset":"0"}}})", "value", {}},
    ReadCase{"sizehuge", R"({"files":{"f":{"size":18446744073709551615,"offset":"0"}}})", "value", {}},
    ReadCase{"sizetext", R"({"files":{"f":{"size":"1","offset":"0"}}})", "value", {}},
    ReadCase{"linknottext", R"({"files":{"l":{"link":5}}})", "value", {}},
    ReadCase{"bom", "\xEF\xBB\xBF" R"({"files":{}})", "value", {}},
    ReadCase{"invalidutf8", "{\"files\":{\"\xC3\x28\":{\"files\":{}}}}", "json", {}},
    ReadCase{"overlongutf8", "{\"files\":{\"\xC0\xAF\":{\"files\":{}}}}", "json", {}},
    ReadCase{"surrogateutf8", "{\"files\":{\"\xED\xA0\x80\":{\"files\":{}}}}", "json", {}},
    ReadCase{"notjson", R"({"files":)", "json", {}},
    ReadCase{"hostiledepth", deep(100000), "value", {}},
    // Escapes, spacing, literals, number forms and syntax faults of the header text.
    ReadCase{"escapedname", R"({"files":{"a":{"size":1,"offset":"0"},"b\u0063":{"size":1,"offset":"1"}}})",
             nullptr, {"a", "bc"}},
    ReadCase{"utf8name", "{\"files\":{\"a\":{\"files\":{}},\"\xC3\xA9\":{\"size\":1,\"offset\":\"0\"}}}",
             nullptr, {"a", "\xC3\xA9"}},
    ReadCase{"spaced", " \t\r\n{ \"files\" : { \"f\" : { \"size\" : 1 , \"offset\" : \"0\" } } } \n", nullptr, {"f"}},
    ReadCase{"literals", R"({"files":{"f":{"size":1,"offset":"0","executable":true,"unpacked":false,"x":null}}})",
             nullptr, {"f"}},
    ReadCase{"size18digits", R"({"files":{"f":{"size":123456789012345678,"offset":"0"}}})", nullptr, {"f"}},
    ReadCase{"size19digits", R"({"files":{"f":{"size":1234567890123456789,"offset":"0"}}})", nullptr, {"f"}},
    ReadCase{"sizezero", R"({"files":{"f":{"size":0,"offset":"0"}}})", nullptr, {"f"}},
    ReadCase{"sizefraction", R"({"files":{"a":{"files":{}},"f":{"size":1.0,"offset":"0"}}})", "value", {}},
    ReadCase{"sizeexponent", R"({"files":{"f":{"size":1e2,"offset":"0"}}})", "value", {}},
    ReadCase{"sizeleadingzero", R"({"files":{"f":{"size":01,"offset":"0"}}})", "json", {}},
    ReadCase{"badliteral", R"({"files":{"f":{"size":1,"offset":"0","executable":tru}}})", "json", {}},
    ReadCase{"trailingcomma", R"({"files":{"a":{"files":{}},}})", "json", {}},
    ReadCase{"missingcolon", R"({"files" {}})", "json", {}},
    ReadCase{"textafter", R"({"files":{}} x)", "json", {}},
    ReadCase{"closedtwice", R"({"files":{}}})", "json", {}},
    ReadCase{"cutafterkey", R"({"files":{"a")", "json", {}},
    ReadCase{"controlcharacter", "{\"files\":{\"a\tb\":{\"files\":{}}}}", "json", {}},
    ReadCase{"empty", "", "json", {}},
    // A later value of a repeated key decides, also when it is the faulty one.
    ReadCase{"laterrepeatnotobject", R"({"files":{"a":{"size":1,"offset":"0"},"a":5}})", "value", {}},
    ReadCase{"laterrepeatnosize", R"({"files":{"a":{"size":1,"offset":"0"},"a":{"offset":"0"}}})", "key:size", {}},
    ReadCase{"laterfilesnotobject", R"({"files":{},"files":[]})", "value", {}},
    ReadCase{"repeatthennotjson", R"({"files":{"a":{"files":{}},"a":{"files":{}},}})", "json", {}},
    ReadCase{"repeatthendeep", R"({"files":{"a":{"files":{}},"a":)" + deep(100000) + "}}", "value", {}},
    ReadCase{"faultthennotjson", R"({"files":{"a":5,"b":{"files":{}},}})", "json", {}},
    // A NUL byte in a name or a link target names no file; the system would see less.
    ReadCase{"nulnameclimbs", R"({"files":{"..\u0000x":{"files":{"evil":{"size":5,"offset":"0"}}}}})", "value", {}},
    ReadCase{"nulnamecut", R"({"files":{"a\u0000b":{"size":1,"offset":"0"},"a\u0000c":{"size":1,"offset":"1"}}})",
             "value", {}},
    ReadCase{"nullinktarget", R"({"files":{"l":{"link":"..\u0000"}}})", "value", {}},
    ReadCase{"nulnamedeep", R"({"files":{"d":{"files":{"x\u0000":{"files":{}}}}}})", "value", {}},
    // A root that is no object, followed by more: the text's own fault is told first.
    ReadCase{"arraythenbrace", "[]}", "json", {}}, ReadCase{"numberthencomment", "1/*c*/", "json", {}},
    ReadCase{"textthennul", std::string("\"x\"\0{}", 6), "json", {}},
    // Names of other forms that reach into a tree whose names repeat.
    ReadCase{"repeatwithslashname",
             R"({"files":{"d":{"files":{}},"d/x":{"size":1,"offset":"0"},"d":{"files":{}}}})", "value", {}},
    ReadCase{"repeatthroughdotname", R"({"files":{"./a":{"size":1,"offset":"0"},"a":{"size":1,"offset":"0"}}})",
             "value", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key repeated in an object holds its last value at the place of its first, and
// nothing of the earlier value stays in the tree or in the node list.
struct RepeatCase {
  const char* name;
  std::string header;
  std::vector<std::string> nodes;  // node list order: "path dir", "path -> target", "path size@offset"
};

// Renders a node in the notation of RepeatCase::nodes. For a file of size 5 it gives "f 5@9" when
// packed at offset 9 and "f 5u" when unpacked, as an unpacked file needs no offset.
std::string summary(const asar::Metadata& node) {
  if (node.type == asar::Type::DIRECTORY) return node.path() + " dir";
  if (node.type == asar::Type::LINK) return node.path() + " -> " + node.link.value_or("");
  return node.path() + " " + std::to_string(node.size) + (node.unpacked ? "u" : "@" + std::to_string(node.offset));
}

// Collects the paths below `dir`, a parent before its children. It descends into files and links
// too without looking at the type, so it relies on their `files` holding an empty map.
void collect_tree(const asar::Metadata& dir, std::vector<std::string>& out) {
  for (const auto& [name, child] : dir.files.value()) {
    out.push_back(child->path());
    collect_tree(*child, out);
  }
}

class RepeatedKey : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedKey, LaterValueWinsAtThePlaceOfTheFirst) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", GetParam().header, "0123456789");
  asar::with_archive(tmp / "a.asar", "r", [&](asar::AsarArchive& a) {
    // The archive keeps its nodes twice, as a flat list in metas and as a tree under header().
    // Replacing a repeated key must update both, so both are gathered here.
    std::vector<std::string> nodes, in_tree;
    for (const auto& node : a.metas) nodes.push_back(summary(*node));
    EXPECT_EQ(nodes, GetParam().nodes);
    collect_tree(a.header(), in_tree);
    std::vector<std::string> listed = a.list();
    // Order was checked above against the expected nodes; here only membership counts. Vectors
    // rather than sets are compared, so a node left behind twice would still show.
    std::sort(in_tree.begin(), in_tree.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(in_tree, listed) << "the tree holds exactly the listed nodes";
  });
}

// In laterdirbeforesiblings, a first holds x, then b follows, then a comes again holding z. The
// result lists a, a/z, a/z/w and only then b: the new value takes the old place together with its
// children, and a/x is gone. Faults in a replaced value are forgiven, such as a number, a climbing
// name or a size left out, so such errors can't be raised before the object's end is known.
INSTANTIATE_TEST_SUITE_P(Cases, RepeatedKey, ::testing::Values(
    RepeatCase{"filestwiceatroot", R"({"files":{"a":{"size":1,"offset":"0"}},"files":{"b":{"size":1,"offset":"1"}}})",
               {"b 1@1"}},
    RepeatCase{"dirthenfile",
               R"({"files":{"d":{"files":{"x":{"size":1,"offset":"0"}}},"e":{"size":1,"offset":"1"},)"
               R"("d":{"size":2,"offset":"0"}}})",
               {"d 2@0", "e 1@1"}},
    RepeatCase{"filethendir",
               R"({"files":{"d":{"size":1,"offset":"0"},"e":{"size":1,"offset":"1"},)"
               R"("d":{"files":{"y":{"size":1,"offset":"2"}}}}})",
               {"d dir", "d/y 1@2", "e 1@1"}},
    RepeatCase{"filestwiceinentry",
               R"({"files":{"d":{"files":{"x":{"size":1,"offset":"0"}},"files":{"y":{"size":1,"offset":"1"}}}}})",
               {"d dir", "d/y 1@1"}},
    RepeatCase{"deeperrepeat",
               R"({"files":{"a":{"files":{"b":{"files":{"c":{"size":1,"offset":"0"}}},"b":{"link":"x"}}},)"
               R"("z":{"size":1,"offset":"0"}}})",
               {"a dir", "a/b -> x", "z 1@0"}},
    RepeatCase{"members",
               R"({"files":{"f":{"size":5,"offset":"9","unpacked":true,"size":1,"offset":"2","unpacked":false}}})",
               {"f 1@2"}},
    RepeatCase{"link", R"({"files":{"l":{"link":"a"},"l":{"link":"b"}}})", {"l -> b"}},
    RepeatCase{"earliervaluenotobject", R"({"files":{"a":5,"a":{"size":1,"offset":"0"}}})", {"a 1@0"}},
    RepeatCase{"earliervalueclimbs",
               R"({"files":{"d":{"files":{"../../x":{"size":1,"offset":"0"}}},"d":{"files":{}}}})", {"d dir"}},
    RepeatCase{"earlierfilesnotobject", R"({"files":7,"files":{"a":{"size":1,"offset":"0"}}})", {"a 1@0"}},
    RepeatCase{"earliersizemissing", R"({"files":{"f":{"offset":"0"},"g":{"link":"f"},"f":{"size":3,"offset":"1"}}})",
               {"f 3@1", "g -> f"}},
    RepeatCase{"laterdirbeforesiblings",
               R"({"files":{"a":{"files":{"x":{"size":1,"offset":"0"}}},"b":{"files":{"y":{"size":1,"offset":"1"}}},)"
               R"("a":{"files":{"z":{"size":1,"offset":"2"},"z":{"files":{"w":{"size":1,"offset":"3"}}}}},)"
               R"("c":{"size":1,"offset":"4"}}})",
               {"a dir", "a/z dir", "a/z/w 1@3", "b dir", "b/y 1@1", "c 1@4"}},
    RepeatCase{"threetimes",
               R"({"files":{"a":{"size":1,"offset":"0"},"b":{"link":"a"},"a":{"link":"b"},)"
               R"("a":{"files":{"q":{"size":1,"offset":"1"}}}}})",
               {"a dir", "a/q 1@1", "b -> a"}},
    RepeatCase{"repeatinsiderepeat",
               R"({"files":{"d":{"files":{}},"e":{"files":{"f":{"files":{"g":{"size":1,"offset":"0"}}},)"
               R"("f":{"files":{"h":{"size":1,"offset":"1"}}}}},"d":{"files":{"i":{"files":{"j":{"link":"d"}}},)"
               R"("i":{"files":{"k":{"size":1,"offset":"2"}}}}}}})",
               {"d dir", "d/i dir", "d/i/k 1@2", "e dir", "e/f dir", "e/f/h 1@1"}},
    RepeatCase{"laterfaultyfilesthenrepeat",
               R"({"files":{"a":{"files":{"x":{"size":1,"offset":"0"}},"files":7},"a":{"size":1,"offset":"0"}}})",
               {"a 1@0"}},
    RepeatCase{"refusednameforgiven",
               R"({"files":{"d":{"files":{"x\u0000":{"size":1,"offset":"0"}}},"d":{"link":"e"},"e":{"files":{}}}})",
               {"d -> e", "e dir"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepeatedKey, NameTurnedFromDirectoryIntoFileExtracts) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"d":{"files":{"x":{"size":1,"offset":"0"}}},"d":{"size":2,"offset":"1"}}})", "abc");
  asar::extract_archive(tmp / "a.asar", tmp / "out");
  // The body is "abc", and the later value asks for 2 bytes from offset 1, so d is the file "bc".
  // A leftover d/x would need d to be a directory and make the extraction clash.
  EXPECT_EQ(tree_of(tmp / "out"), (Snapshot{{"d", "file:bc"}}));
}

TEST(Reader, DeepButRealTreeReadsWhole) {
  Scratch tmp;
  // The counterpart of the hostiledepth case: 1000 directories must be read and 100000 refused, so
  // the depth limit has to lie between the two. Each directory opens two JSON objects, which
  // matters if the limit counts braces.
  write_raw_archive(tmp / "a.asar", deep(1000), "");
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) { EXPECT_EQ(a.list().size(), 1000u); });
}

// The header text is header_string_size bytes, all of them one JSON value: what follows
// the value, when the size takes in the padding or the text holds a NUL byte, is a JSON
// error; only JSON white space may follow. A size that takes in the body makes the body
// start inside the text: no archive.
struct TextCase {
  const char* name;
  std::string header;      // written as the header text, padded to a multiple of 4
  std::string body;
  // For a 39-byte text, 1 claims 40 bytes and takes in the padding byte, while 3 claims 42 and
  // reaches two bytes into the body.
  std::uint32_t extra;     // header_string_size counts this many bytes more
  const char* outcome;     // "ok", "json" or "value"
};

class HeaderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HeaderText, IsOneValueAndNothingElse) {
  Scratch tmp;
  const TextCase& c = GetParam();
  // Passes the claimed length on its own, so that it can differ from the text really written. With
  // extra 0 the two agree.
  write_raw_archive(tmp / "a.asar", c.header, c.body, static_cast<std::uint32_t>(c.header.size()) + c.extra);
  auto read = [&] { asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive&) {}); };
  // Copied into a string so that == compares the text; on the const char* it would compare
  // addresses.
  const std::string outcome = c.outcome;
  if (outcome == "ok") EXPECT_NO_THROW(read());
  else if (outcome == "json") EXPECT_THROW(read(), nlohmann::ordered_json::parse_error);
  else EXPECT_THROW(read(), asar::ValueError);
}

const std::string F = R"({"files":{"f":{"size":2,"offset":"0"}}})";  // 39 bytes: one byte of padding
const std::string G = R"({"files":{"g":{"size":2,"offset":"00"}}})";  // 40 bytes: no padding
// With F the body starts 40 bytes after the prefix. A claim of 40 is still inside the header but
// ends in a NUL, hence a JSON error; a claim of 42 passes the body's start, hence a value error.
// With G there is no padding, so 41 is already too much. The long runs of spaces make the text
// span several reads, which shows that the check for trailing bytes isn't limited to the first.
// Strings with a NUL are given their length, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderText, ::testing::Values(
    TextCase{"exact", F, "ab", 0, "ok"}, TextCase{"padding", F, "ab", 1, "json"},
    TextCase{"paddingandbody", F, "ab", 3, "value"}, TextCase{"bodywithnul", G, std::string("\0b", 2), 1, "value"},
    TextCase{"bodytext", G, "ab", 2, "value"}, TextCase{"nulthentext", F + std::string("\0{}", 3), "ab", 0, "json"},
    TextCase{"nulonly", F + std::string("\0", 1), "ab", 0, "json"},
    TextCase{"spacethennul", F + std::string(" \0", 2), "ab", 0, "json"},
    TextCase{"nulinvalue", R"({"files":{"f":{"size":2,)" + std::string("\0", 1) + R"("offset":"0"}}})", "ab", 0, "json"},
    TextCase{"nulafterfirstchunk", F + std::string(70000, ' ') + std::string("\0", 1), "ab", 0, "json"},
    TextCase{"spacesoverchunks", F + std::string(200000, ' '), "ab", 0, "ok"},
    TextCase{"whitespaceafter", F + " \t\r\n", "ab", 0, "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, UnusedPrefixFieldsAreIgnored) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", R"({"files":{"f":{"size":3,"offset":"2"}}})", "xxabc");
  std::string bytes = read_file(tmp / "a.asar");
  bytes[0] = 9;  // data_size
  bytes[8] = 1;  // header_object_size
  write_file(tmp / "a.asar", bytes);
  // The result comes out right with two words spoiled, so the body is found through the word at
  // byte 4 and the text through the one at byte 12.
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) { EXPECT_EQ(a.read("f"), "abc"); });
}

TEST(Reader, TruthValuesOfUnpacked) {
  Scratch tmp;
  // Entry a has no offset, so the archive opens at all only if "yes" counts as true. The others
  // give an offset because 0, null and an empty list count as false. A directory carries the flag
  // as well.
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"d":{"unpacked":true,"files":{}},"a":{"size":1,"unpacked":"yes"},)"
                    R"("b":{"size":1,"unpacked":0,"offset":0},"c":{"size":1,"unpacked":null,"offset":0},)"
                    R"("e":{"size":1,"unpacked":[],"offset":0}}})",
                    "x");
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) {
    std::map<std::string, bool> flags;
    for (const auto& node : a.metas) flags[node->path()] = node->unpacked;
    EXPECT_EQ(flags, (std::map<std::string, bool>{
                         {"d", true}, {"a", true}, {"b", false}, {"c", false}, {"e", false}}));
  });
}

TEST(Reader, LinkTargetsAreReadAsPaths) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar", R"({"files":{"l":{"link":"a//./b/"},"e":{"link":""}}})", "");
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) {
    // Doubled slashes, "." parts and a trailing slash drop out, and an empty target becomes ".",
    // the directory itself.
    EXPECT_EQ(a._search_node_from_path("l").link, "a/b");
    EXPECT_EQ(a._search_node_from_path("e").link, ".");
  });
}

// The prefix must agree with the file: a header text that reaches past its end is a
// truncated archive, also when what is there parses; a body that would start inside the
// prefix or the header text is no archive.
TEST(Reader, PrefixThatDisagreesWithTheFileIsRefused) {
  Scratch tmp;
  const std::string header = R"({"files":{"f":{"size":4,"offset":"0"}}})";
  struct Case {
    const char* name;
    std::string bytes;
    // A part of the expected message. Both kinds of refusal throw ValueError, so the text is what
    // tells them apart.
    const char* mentions;
  };
  const std::string sound = qm::tools::archive_bytes(header, "abcd");
  // Returns a copy of the sound archive with the word at byte `at` replaced, lowest byte first.
  // Working on a copy keeps the cases independent of each other.
  auto with_field = [&](std::size_t at, std::uint32_t v) {
    std::string bytes = sound;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
  };
  const auto length = static_cast<std::uint32_t>(header.size());
  // The first length is chosen for its sum: 16 + 0xFFFFFFF0 is exactly 2^32, which would wrap to 0
  // in 32 bits and look as if it fitted. For the word at byte 4, the body starts at 8 plus its
  // value. The text is 39 bytes and ends at 16 + 39 = 55, so length + 7 = 46 puts the body at 54,
  // one byte inside the text.
  for (const Case& c : {Case{"textpasttheend", qm::tools::archive_bytes(R"({"files":{}})", "", 0xFFFFFFF0u), "truncated"},
                        Case{"textonebytepasttheend", sound.substr(0, 16 + length - 1), "truncated"},
                        Case{"bodyatzero", with_field(4, 0), "inside its header"},
                        Case{"bodyinsideprefix", with_field(4, 4), "inside its header"},
                        Case{"bodyinsidetext", with_field(4, length + 7), "inside its header"}}) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "a.asar", c.bytes);
    // Written out instead of using EXPECT_THROW, because the message has to be looked at too.
    try {
      asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive&) {});
      ADD_FAILURE() << "read";
    } catch (const asar::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
  // The least header size: the body starts right after the text, in its padding here.
  write_file(tmp / "a.asar", with_field(4, length + 8));
  // Now the word is 47 and the body starts at 55, on the single padding byte. The 4 bytes of f are
  // therefore that NUL and "abc", and the d is left over.
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) { EXPECT_EQ(a.read("f"), std::string("\0abc", 4)); });
}

// A long header is read a chunk at a time through the file stream, whose check between
// chunks can stop the read long before the text's end.
TEST(Reader, ALongHeaderCanBeStoppedWhileItIsRead) {
  Scratch tmp;
  std::string files;
  // Makes over 600,000 bytes of header, enough for the read to go through more than the four
  // checks the test waits for.
  for (int i = 0; i < 20000; ++i) files += (i ? ",\"" : "\"") + std::to_string(i) + R"(":{"size":0,"offset":"0"})";
  write_raw_archive(tmp / "a.asar", R"({"files":{)" + files + "}}", "");
  int checks = 0;
  asar::FileStream file(tmp / "a.asar", asar::FileStream::Mode::read);
  // Must be set before the stream is moved into the archive. The callback refers to `checks`,
  // which has to outlive the read.
  file.check_chunks_with([&] {
    if (++checks == 4) throw std::runtime_error("stopped");
  });
  std::size_t nodes = 0;
  // The error must come through with_archive unchanged. The inner callback would set `nodes` if
  // the archive ever opened, so a count of 0 shows that it wasn't reached.
  expect_throw<std::runtime_error>(
      [&] { asar::with_archive(std::move(file), "r", [&](asar::AsarArchive& a) { nodes = a.metas.size(); }); },
      [](const auto& e) { EXPECT_STREQ(e.what(), "stopped"); });
  EXPECT_EQ(nodes, 0u) << "the whole header was read";
  // Exactly 4 means that the reader made no further attempt on the stream after the check threw.
  EXPECT_EQ(checks, 4);
}

TEST(Reader, FileShorterThanThePrefixFails) {
  Scratch tmp;
  // One byte less than the four words of the prefix.
  write_file(tmp / "a.asar", std::string(15, '\0'));
  EXPECT_THROW(asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive&) {}), asar::ValueError);
}

// Whatever a header holds under "integrity" is kept exactly as the text has it.
class IntegrityAsRead : public ::testing::TestWithParam<std::string> {};

TEST_P(IntegrityAsRead, NodeHoldsTheValueOfTheText) {
  Scratch tmp;
  // The parameter is put into the header as raw JSON text, so the reader meets its exact spelling,
  // repeated keys and number forms included.
  write_raw_archive(tmp / "a.asar", R"({"files":{"f":{"size":1,"offset":"0","integrity":)" + GetParam() + "}}}",
                    "x");
  asar::with_archive(tmp / "a.asar", "r", [&](asar::AsarArchive& a) {
    const auto& integrity = a._search_node_from_path("f").integrity;
    // ASSERT rather than EXPECT, since the next lines dereference the value. It leaves only this
    // lambda, which is enough as nothing follows it.
    ASSERT_TRUE(integrity);
    auto value = nlohmann::ordered_json::parse(GetParam());
    // ordered_json compares objects member by member in order, so a value with its keys rearranged
    // would fail too.
    EXPECT_EQ(asar::integrity_json(*integrity), value);
    // The compact form must be used exactly when from_json accepts the value. Using it for
    // anything else would lose what the record has no room for, such as an extra member.
    EXPECT_EQ(std::holds_alternative<asar::IntegrityRecord>(*integrity),
              asar::IntegrityRecord::from_json(value).has_value())
        << "standard records are kept compactly";
  });
}

const std::string H(64, 'a');
const std::string B(64, 'b');
// Two ordinary records come first, then near misses that differ in one point: capital hex digits,
// blocks that aren't hashes, a block size written as 4194304.0, an extra or repeated member, a
// hash inside a list. The last ones aren't records at all. In each case the JSON must come back
// equal.
INSTANTIATE_TEST_SUITE_P(Cases, IntegrityAsRead, ::testing::Values(
    R"({"algorithm":"SHA256","hash":")" + H + R"(","blockSize":4194304,"blocks":[")" + B + R"(",")" + H + R"("]})",
    R"({"algorithm":"SHA256","hash":")" + H + R"(","blockSize":4194304,"blocks":[]})",
    R"({"algorithm":"SHA256","hash":")" + std::string(64, 'A') + R"(","blockSize":4194304,"blocks":[]})",
    R"({"algorithm":"SHA256","hash":")" + H + R"(","blockSize":4194304,"blocks":[")" + B + R"(","B",1,{"x":[2]}]})",
    R"({"algorithm":"SHA256","hash":")" + H + R"(","blockSize":4194304.0,"blocks":[]})",
    R"({"algorithm":"SHA256","hash":")" + H + R"(","blockSize":4194304,"blocks":[],"more":{"y":null}})",
    R"({"algorithm":"SHA256","hash":")" + H + R"(","algorithm":"MD5","blockSize":4194304,"blocks":[]})",
    R"({"algorithm":"SHA256","hash":[")" + H + R"("],"blockSize":4194304,"blocks":[]})",
    R"({"hash":")" + H + R"(","blockSize":4194304})", R"({"algorithm":{"name":"SHA256"}})",
    R"({})", R"("text")", R"([1,2])", R"(7)"));

TEST(Reader, IntegrityIsKeptAsReadAndNeverChecked) {
  Scratch tmp;
  write_raw_archive(tmp / "a.asar",
                    R"({"files":{"f":{"size":2,"offset":"0","integrity":{"hash":"wrong"}},)"
                    R"("g":{"size":1,"offset":"2","integrity":null}}})",
                    "abc");
  // The hash "wrong" can't match the content, yet it is returned as it stands and read still gives
  // "ab". A null counts as no integrity, unlike an empty object, which is kept.
  asar::with_archive(tmp / "a.asar", "r", [](asar::AsarArchive& a) {
    EXPECT_EQ(asar::integrity_json(a._search_node_from_path("f").integrity.value()),
              (nlohmann::ordered_json{{"hash", "wrong"}}));
    EXPECT_FALSE(a._search_node_from_path("g").integrity);
    EXPECT_EQ(a.read("f"), "ab");
  });
}

}  // namespace
}  // namespace asar_test
