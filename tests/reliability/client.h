#pragma once
// A private place where the real program rewrites one client archive: the archive in
// client/, the regular font in the working folder fonts/, tmp/ as TMPDIR and home/ as
// HOME. Everything is removed with the object.
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace qm::reliability {

// The entry script named by the client archives made here, and the marker that the loader
// line of a patched entry begins with.
inline constexpr const char* CLIENT_ENTRY = "app_bootstrap/index.js";
inline constexpr const char* LOADER_MARKER = "/*Quellmarigold*/";

// A client archive like the real one: package.json naming app_bootstrap/index.js, that
// entry, a few small files and a payload of `payload_bytes` varied bytes.
std::string client_archive(std::size_t payload_bytes = 1024);

class ClientSandbox {
 public:
  explicit ClientSandbox(const std::string& archive_bytes);

  const std::filesystem::path& root() const { return scratch_.root; }
  std::filesystem::path archive() const { return root() / "client/app.asar"; }
  std::filesystem::path backup() const { return archive().string() + ".bak"; }
  std::filesystem::path fresh() const { return archive().string() + ".new"; }
  std::filesystem::path victim() const { return root() / "victim"; }
  std::filesystem::path temp() const { return root() / "tmp"; }

  // The program started with `action` ("apply" or "restore") and the archive's path.
  test::Launch launch(const std::string& action) const;
  test::Outcome run(const std::string& action) const { return test::run(launch(action)); }

  // What lies in the sandbox besides the archive, its ".bak", the font, victim/x.js and
  // the empty temporary and home folders.
  std::vector<std::string> strays() const;

 private:
  test::Scratch scratch_;
};

}  // namespace qm::reliability
