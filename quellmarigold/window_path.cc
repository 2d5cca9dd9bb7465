#include "quellmarigold/window_path.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "window/window.h"

namespace qm {

void open_window(const Stop& stop) {
  run_gui(stop);
  // A worker may still be rewriting an archive (its rename keeps the archive whole):
  // end now, without waiting for it or running static destructors under it.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace qm
