/*
 * Writes four small fixed files through one helper; a failure partway throws and leaves the files
 * already written in place.
 */
#include "sample_client.h"

#include <fstream>
#include <stdexcept>

namespace qm::tools {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing here brings out buffered write errors while they can still be thrown; the stream's
  // destructor would swallow them. A file that failed to open is caught here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void write_sample_client(const fs::path& dir, const std::string& entry) {
  write(dir / "package.json",
        "{\n  \"name\": \"discord\",\n  \"main\": \"app_bootstrap/index.js\",\n  \"version\": \"0.0.1\"\n}\n");
  write(dir / "app_bootstrap" / "index.js", entry);
  write(dir / "app_bootstrap" / "splash.html", "<!doctype html><title>splash</title>\n");
  write(dir / "common" / "paths.js", "module.exports = {};\n");
}

}  // namespace qm::tools
