#pragma once
// A sample client packed into a private archive folder, the fonts beside it and a private
// TMPDIR that must be empty again when a test ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sample_client.h"
#include "support/archives.h"
#include "support/files.h"
#include "support/scoped.h"
#include "support/scratch.h"

namespace qm {

class Patch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(asar.parent_path());
    test::write_file(font, "REGULAR-FACE");
    test::write_file(bold, "BOLD-FACE");
    tools::write_sample_client(client);
    repack();
  }

  void TearDown() override {
    EXPECT_EQ(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator()) << "TMPDIR not empty";
  }

  void repack() {
    std::filesystem::remove(asar);
    test::pack(client, asar);
    original = test::read_file(asar);
    original_files = test::files_of(asar);
  }

  // What a rewrite may leave: anything beside the archive but the archive, its copy and its
  // side directory, and anything in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(asar.parent_path())) {
      const auto name = e.path().filename().string();
      if (name != "app.asar" && name != "app.asar.bak" && name != "app.asar.unpacked") names.push_back(name);
    }
    for (const auto& e : std::filesystem::directory_iterator(tmp)) names.push_back("tmp/" + e.path().filename().string());
    return names;
  }

  std::string backup() const { return test::read_file(asar.string() + ".bak"); }
  bool has_backup() const { return std::filesystem::exists(asar.string() + ".bak"); }

  test::Scratch s;
  std::filesystem::path tmp = s.root / "tmp";
  test::ScopedEnv tmpdir{"TMPDIR", tmp.string()};
  std::filesystem::path client = s.root / "client";
  std::filesystem::path asar = s.root / "app" / "app.asar";
  std::filesystem::path font = s.root / "fonts" / "regular.woff";
  std::filesystem::path bold = s.root / "fonts" / "bold.woff";
  std::string original;
  std::map<std::string, std::string> original_files;
};

}  // namespace qm
