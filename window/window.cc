#include "window/window.h"

#include "platform/platform.h"
#include "window/images.h"
#include "window/main_window.h"
#include "window/toolkit.h"

namespace qm {

void run_gui(const Stop& stop) {
  std::filesystem::path exe = platform::executable_path();
  point_toolkit_at_libraries(exe);
  Interp interp = load_toolkit(exe);
  Images images(resolved_exe_dir(exe) / IMAGE_PLUGIN_FILE);
  MainWindow window(interp.get(), engine_backend(), images, stop);
  run_event_loop();
  if (window.interrupted()) throw Interrupted();
}

}  // namespace qm
