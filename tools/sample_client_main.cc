// Packs a small sample client (package.json naming app_bootstrap/index.js) into the
// archive named on the command line, for the demo.
#include <iostream>

#include "asar/asar.h"
#include "engine/temp_dir.h"
#include "sample_client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qm-sample-client <app.asar>\n";
    return 2;
  }
  try {
    qm::TempDir tree("qm_sample_");
    qm::tools::write_sample_client(tree.path() / "client");
    asar::create_archive(tree.path() / "client", argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "qm-sample-client: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
