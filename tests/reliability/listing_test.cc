// The real program keeps every entry of the client's archive through apply and restore,
// and refuses to swap in an archive whose entries differ from the old one's beyond what
// the patch changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "asar/asar.h"
#include "client.h"
#include "raw_archive.h"
#include "support/files.h"
#include "support/scratch.h"
#include "tree.h"

namespace qm::reliability {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string NFC_NAME = "caf\xC3\xA9.js";
const std::string NFD_NAME = "cafe\xCC\x81.js";

Json file_member(std::string& body, const std::string& bytes) {
  Json member = {{"size", bytes.size()}, {"offset", std::to_string(body.size())}};
  body += bytes;
  return member;
}

// A client whose entries a case-folding or Unicode-normalising disk would merge, links
// that lead through other links, and one file in the side directory whose header records
// `side_size` bytes.
std::string client_with(std::size_t side_size) {
  std::string body;
  Json lib = {{"files",
               {{"Foo.js", file_member(body, "upper\n")},
                {"foo.js", file_member(body, "lower\n")},
                {NFC_NAME, file_member(body, "composed\n")},
                {NFD_NAME, file_member(body, "decomposed\n")},
                // Packing makes one hop of each chain: these lead where they led.
                {"alias", {{"link", "lib/Foo.js"}}},
                {"current", {{"link", "lib/alias"}}},
                {"through", {{"link", "shared/foo.js"}}}}}};
  Json boot = {{"files", {{"index.js", file_member(body, "console.log('client started');\n")}}}};
  Json header = {{"files",
                  {{"package.json", file_member(body, std::string(R"({"main":")") + CLIENT_ENTRY + "\"}")},
                   {"app_bootstrap", boot},
                   {"lib", lib},
                   {"shared", {{"link", "lib"}}},
                   {"native", {{"files", {{"addon.node", {{"size", side_size}, {"unpacked", true}}}}}}}}}};
  return tools::archive_bytes(header.dump(), body);
}

// Every file of the archive at `path` and its bytes.
std::map<std::string, std::string> files_of(const fs::path& archive, const fs::path& scratch) {
  asar::extract_archive(archive, scratch);
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(scratch)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(scratch).generic_string()] = test::read_file(e.path());
  }
  fs::remove_all(scratch);
  return files;
}

TEST(Listing, NamesThatDifferInCaseOrFormSurviveApplyAndRestore) {
  const std::string side = "native code";
  ClientSandbox sb(client_with(side.size()));
  test::write_file(sb.archive().string() + ".unpacked/native/addon.node", side);
  const auto before = files_of(sb.archive(), sb.root() / "probe");
  ASSERT_EQ(before.count("lib/" + NFD_NAME), 1u);
  for (const char* action : {"apply", "restore"}) {
    const test::Outcome o = sb.run(action);
    EXPECT_EQ(o.status, 0) << action << o.out << o.err;
  }
  EXPECT_EQ(files_of(sb.archive(), sb.root() / "probe"), before);
}

// A side directory out of step with the header: the packed tree would record another size.
TEST(Listing, AnEntryThatWouldChangeFailsAndLeavesTheArchive) {
  ClientSandbox sb(client_with(4));
  const std::string before = test::read_file(sb.archive());
  test::write_file(sb.archive().string() + ".unpacked/native/addon.node", "longer than its header says");
  const test::Outcome o = sb.run("apply");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE((o.out + o.err).find("次の項目が元のアーカイブと一致しません: native/addon.node\n"), std::string::npos) << o.out << o.err;
  EXPECT_TRUE(test::read_file(sb.archive()) == before);
  EXPECT_EQ(tools::unexpected_entries(sb.root(),
                                      {"client/app.asar", "client/app.asar.bak", "fonts/Torunaveli_Quorvel_pure.woff",
                                       "tmp", "home", "victim"},
                                      {"client/app.asar.unpacked"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::reliability
