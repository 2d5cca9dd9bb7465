#include "client.h"

#include <nlohmann/json.hpp>
#include <random>

#include "raw_archive.h"
#include "support/files.h"
#include "tree.h"

namespace qm::reliability {

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path, bytes;
};

// The header and body of an archive holding `entries`, written here and not by the
// library under test.
std::string archive_of(const std::vector<Entry>& entries) {
  nlohmann::ordered_json header = {{"files", nlohmann::ordered_json::object()}};
  std::string body;
  for (const Entry& e : entries) {
    nlohmann::ordered_json* dir = &header;
    const fs::path path = e.path;
    for (const fs::path& folder : path.parent_path()) {
      auto& files = (*dir)["files"];
      if (!files.contains(folder.string())) files[folder.string()] = {{"files", nlohmann::ordered_json::object()}};
      dir = &files[folder.string()];
    }
    (*dir)["files"][path.filename().string()] = {{"size", e.bytes.size()}, {"offset", std::to_string(body.size())}};
    body += e.bytes;
  }
  return tools::archive_bytes(header.dump(), body);
}

std::string varied_bytes(std::size_t n) {
  // Seeded with the size, so equal sizes give equal bytes on every run.
  std::mt19937_64 random(n);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

}  // namespace

std::string client_archive(std::size_t payload_bytes) {
  return archive_of({
      {"package.json", std::string(R"({"name":"discord","main":")") + CLIENT_ENTRY + "\"}\n"},
      {CLIENT_ENTRY, "require('./splash');\nconsole.log('client started');\n"},
      {"app_bootstrap/splash.js", "module.exports = {};\n"},
      {"app_bootstrap/payload.bin", varied_bytes(payload_bytes)},
      {"common/paths.js", "exports.root = __dirname;\n"},
  });
}

ClientSandbox::ClientSandbox(const std::string& archive_bytes) {
  test::write_file(archive(), archive_bytes);
  test::write_file(root() / "fonts/Torunaveli_Quorvel_pure.woff", "wOFF regular face");
  for (const fs::path& dir : {temp(), root() / "home", victim()}) fs::create_directories(dir);
}

test::Launch ClientSandbox::launch(const std::string& action) const {
  test::Launch l;
  l.args = {QM_BINARY, action, archive().string()};
  l.cwd = root() / "fonts";
  l.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", (root() / "home").string()}, {"TMPDIR", temp().string()},
           {"LANG", "C.UTF-8"}};
  // The run sees just the variables listed above, whatever the caller's environment holds.
  l.inherit_env = false;
  l.capture = true;
  return l;
}

std::vector<std::string> ClientSandbox::strays() const {
  return tools::unexpected_entries(root(), {"client/app.asar", "client/app.asar.bak", "fonts/Torunaveli_Quorvel_pure.woff",
                                     "tmp", "home", "victim/x.js"});
}

}  // namespace qm::reliability
