#pragma once
#include <filesystem>

#include "window/tcl.h"

namespace qm {

// Folders beside the executable that hold copies of the Tcl and Tk script libraries.
inline constexpr const char* TCL_FILES_DIR = "tcl-files";
inline constexpr const char* TK_FILES_DIR = "tk-files";

// The directory of the executable file with symbolic links resolved.
std::filesystem::path resolved_exe_dir(const std::filesystem::path& exe);

// Sets TCL_LIBRARY and TK_LIBRARY to "tcl-files" and "tk-files" in the executable's
// resolved directory, replacing any earlier values. Call just before load_toolkit.
void point_toolkit_at_libraries(const std::filesystem::path& exe);

// Tells Tcl where the executable is, then makes one interpreter with Tcl and Tk (themed
// widgets, dialogs, message box) loaded and its main window created. Throws TclError
// when a script library is missing or no display can be opened.
Interp load_toolkit(const std::filesystem::path& exe);

// Dispatches events until the last main window has been destroyed.
void run_event_loop();

}  // namespace qm
