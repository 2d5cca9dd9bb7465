/*
 * Prepares the process environment for Tcl and Tk, creates the interpreter and runs the Tk event
 * loop. The library variables must be set before load_toolkit, because initialisation reads them
 * to find the scripts.
 */
#include "window/toolkit.h"

#include <tk.h>

#include <cstdlib>
#include <system_error>

namespace qm {
namespace {

void set_env(const char* name, const std::filesystem::path& value) {
  if (setenv(name, value.c_str(), 1) != 0)
    throw std::system_error(errno, std::generic_category(), name);
}

}  // namespace

std::filesystem::path resolved_exe_dir(const std::filesystem::path& exe) {
  // weakly_canonical accepts path parts that do not exist, so a missing file is not an error here.
  return std::filesystem::weakly_canonical(std::filesystem::absolute(exe)).parent_path();
}

void point_toolkit_at_libraries(const std::filesystem::path& exe) {
  std::filesystem::path dir = resolved_exe_dir(exe);
  set_env("TCL_LIBRARY", std::filesystem::weakly_canonical(dir / TCL_FILES_DIR));
  set_env("TK_LIBRARY", std::filesystem::weakly_canonical(dir / TK_FILES_DIR));
}

Interp load_toolkit(const std::filesystem::path& exe) {
  Tcl_FindExecutable(exe.c_str());
  Interp interp;
  // Tk names the application (and its class) after the program.
  Tcl_SetVar2Ex(interp.get(), "argv0", nullptr, Obj(exe.string()).get(), TCL_GLOBAL_ONLY);
  // Tk_Init runs only if Tcl_Init succeeded; on failure the exception copies the message before
  // `interp` is destroyed.
  if (Tcl_Init(interp.get()) != TCL_OK || Tk_Init(interp.get()) != TCL_OK)
    throw TclError(Tcl_GetStringResult(interp.get()));
  return interp;
}

void run_event_loop() { Tk_MainLoop(); }

}  // namespace qm
