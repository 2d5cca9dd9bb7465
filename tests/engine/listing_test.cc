// A rewrite whose packed tree lost or changed an entry that the edit did not touch, as a
// disk that folds case or Unicode forms would make it, fails before the rename. The tree
// is changed between extraction and packing, around the real editing steps.
#include <gtest/gtest.h>

#include <functional>

#include "asar/asar.h"
#include "engine/generated.h"
#include "engine/patch.h"
#include "engine/patch_error.h"
#include "patch_fixture.h"
#include "support/archives.h"
#include "support/files.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string NFC_NAME = "caf\xC3\xA9.js";
const std::string NFD_NAME = "cafe\xCC\x81.js";

std::string refusal(const std::string& entry) {
  return "アーカイブの書き換えを中止しました。次の項目が元のアーカイブと一致しません: " + entry +
         "\napp.asar は元のままです。";
}

using Damage = std::function<void(const fs::path& src)>;

class Listing : public Patch {
 protected:
  void SetUp() override {
    Patch::SetUp();
    write_file(client / "lib/Foo.js", "upper\n");
    write_file(client / "lib/foo.js", "lower\n");
    test::make_link(client / "lib/Foo.js", client / "lib/current");
    write_file(client / NFC_NAME, "accent\n");
    write_file(client / "re\xCC\x81sume\xCC\x81.txt", "decomposed\n");
    write_file(client / "bin/tool", "#!/bin/sh\n");
    fs::permissions(client / "bin/tool", fs::perms::owner_exec, fs::perm_options::add);
    write_file(client / "native/addon.node", "native code");
    pack_with_side_directory();
  }

  void pack_with_side_directory() {
    fs::remove(asar.string() + ".bak");
    asar::create_archive(client, asar, "*.node");
  }

  // The message of the PatchError that the rewrite through `step` and then `damage`
  // threw, or "success".
  std::string rewrite_with(const detail::EditStep& step, const Damage& damage) {
    try {
      detail::rewrite(asar, [&](const fs::path& src, TreeEdits& edits) {
        const bool pack = step(src, edits);
        damage(src);
        return pack;
      });
      return "success";
    } catch (const PatchError& e) {
      return e.what();
    }
  }

  detail::EditStep apply() const { return detail::apply_edit(asar, font, bold); }
};

// Unpacked files becoming packed ones, links, the executable flag and names that differ
// only in case or in Unicode form all pass through apply and restore.
TEST_F(Listing, ApplyAndRestoreKeepEveryEntry) {
  const auto before = test::files_of(asar);
  apply_patch(asar, font, bold);
  EXPECT_EQ(test::files_of(asar).at("lib/foo.js"), "lower\n");
  apply_patch(asar, font);
  remove_patch(asar);
  EXPECT_EQ(test::files_of(asar), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Listing, TreeChangedBehindTheEditFailsTheRewrite) {
  const struct {
    const char* name;
    Damage damage;
    std::string entry;
  } cases[] = {
      {"a file removed", [](const fs::path& src) { fs::remove(src / "common/paths.js"); }, "common/paths.js"},
      {"a file's size changed", [](const fs::path& src) { write_file(src / "app_bootstrap/splash.html", "<p>"); },
       "app_bootstrap/splash.html"},
      {"two names folded into one, the second's content in the first's name",
       [](const fs::path& src) {
         fs::remove(src / "lib/foo.js");
         write_file(src / "lib/Foo.js", "lower\n");
       },
       "lib/foo.js"},
      {"a name in another Unicode form",
       [](const fs::path& src) { fs::rename(src / NFC_NAME, src / NFD_NAME); }, NFC_NAME},
      {"the executable flag lost",
       [](const fs::path& src) { fs::permissions(src / "bin/tool", fs::perms::owner_exec, fs::perm_options::remove); },
       "bin/tool"},
      {"a link's target changed",
       [](const fs::path& src) {
         fs::remove(src / "lib/current");
         test::make_link(src / "lib/foo.js", src / "lib/current");
       },
       "lib/current"},
      {"a file became a folder",
       [](const fs::path& src) {
         fs::remove(src / "common/paths.js");
         fs::create_directory(src / "common/paths.js");
       },
       "common/paths.js"},
      {"an unpacked file removed", [](const fs::path& src) { fs::remove(src / "native/addon.node"); },
       "native/addon.node"},
      {"an entry added", [](const fs::path& src) { write_file(src / "lib/extra.js", "x"); }, "lib/extra.js"},
  };
  for (const auto& c : cases) {
    for (const bool patched : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (patched ? ", restore" : ", apply"));
      if (patched) apply_patch(asar, font, bold);
      const std::string before = read_file(asar);
      EXPECT_EQ(rewrite_with(patched ? detail::restore_edit() : apply(), c.damage), refusal(c.entry));
      EXPECT_TRUE(read_file(asar) == before);
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    pack_with_side_directory();
  }
}

// The edit's own entries may differ only as the edit says.
TEST_F(Listing, EditsOwnEntriesAreHeldToWhatItSays) {
  const struct {
    const char* name;
    bool patched;
    Damage damage;
    std::string entry;
  } cases[] = {
      {"apply: a written font missing", false, [](const fs::path& src) { fs::remove(src / FONT_IN_ASAR); },
       std::string(FONT_IN_ASAR)},
      {"apply: the entry script made executable", false,
       [](const fs::path& src) {
         fs::permissions(src / "app_bootstrap/index.js", fs::perms::owner_exec, fs::perm_options::add);
       },
       "app_bootstrap/index.js"},
      {"restore: a removed runtime script back", true,
       [](const fs::path& src) { write_file(src / RUNTIME_IN_ASAR, "x"); }, std::string(RUNTIME_IN_ASAR)},
      {"restore: the entry script removed", true, [](const fs::path& src) { fs::remove(src / "app_bootstrap/index.js"); },
       "app_bootstrap/index.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.patched) apply_patch(asar, font, bold);
    const std::string before = read_file(asar);
    EXPECT_EQ(rewrite_with(c.patched ? detail::restore_edit() : apply(), c.damage), refusal(c.entry));
    EXPECT_TRUE(read_file(asar) == before);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qm
