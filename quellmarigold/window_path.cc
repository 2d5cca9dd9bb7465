// Placeholder for the window path until the desktop window joins the build: it fails
// clearly instead of pretending that a window was shown.
#include "quellmarigold/window_path.h"

#include <stdexcept>

namespace qm {

void open_window() {
  throw std::runtime_error("the window is not part of this build; use \"apply\" or \"restore\"");
}

}  // namespace qm
