# Finds the Tcl and Tk script libraries of the Tcl/Tk that the build links (pkg-config's
# "tcl" and "tk"), so the copies shipped beside the program match the linked code.
# QM_TCL_SCRIPTS and QM_TK_SCRIPTS, when set, are taken as they are.

pkg_get_variable(tcl_prefix tcl prefix)
string(REGEX MATCH "^[0-9]+\\.[0-9]+" tcl_version "${TCL_VERSION}")
string(REGEX MATCH "^[0-9]+\\.[0-9]+" tk_version "${TK_VERSION}")

# Tcl: ask the tclsh of the same installation, which knows its own library.
function(qm_find_tcl_scripts out)
  find_program(QM_TCLSH NAMES tclsh${tcl_version} PATHS ${tcl_prefix}/bin NO_DEFAULT_PATH)
  set(${out} ${tcl_prefix}/lib/tcl${tcl_version} PARENT_SCOPE)  # the installer's default
  if(NOT QM_TCLSH)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/info_library.tcl)
  file(WRITE ${script} "puts \[info library\]\n")
  execute_process(COMMAND ${QM_TCLSH} ${script} OUTPUT_VARIABLE library
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(NOT failed AND EXISTS ${library}/init.tcl)
    set(${out} ${library} PARENT_SCOPE)
  endif()
endfunction()

# Tk: its library lies beside Tcl's (Debian, Homebrew, the source install) or, failing
# that, under Tk's own prefix. Asking a Tk interpreter would need a display.
function(qm_find_tk_scripts out tcl_scripts)
  pkg_get_variable(tk_prefix tk prefix)
  get_filename_component(beside ${tcl_scripts} DIRECTORY)
  foreach(dir ${beside}/tk${tk_version} ${tk_prefix}/lib/tk${tk_version})
    if(EXISTS ${dir}/tk.tcl)
      set(${out} ${dir} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} ${beside}/tk${tk_version} PARENT_SCOPE)
endfunction()

set(QM_TCL_SCRIPTS "" CACHE PATH "Tcl script library to ship (empty: the linked Tcl's)")
set(QM_TK_SCRIPTS "" CACHE PATH "Tk script library to ship (empty: the linked Tk's)")
set(tcl_scripts ${QM_TCL_SCRIPTS})
if(NOT tcl_scripts)
  qm_find_tcl_scripts(tcl_scripts)
endif()
set(tk_scripts ${QM_TK_SCRIPTS})
if(NOT tk_scripts)
  qm_find_tk_scripts(tk_scripts ${tcl_scripts})
endif()
foreach(file ${tcl_scripts}/init.tcl ${tk_scripts}/tk.tcl)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "No ${file}: set QM_TCL_SCRIPTS and QM_TK_SCRIPTS to the script libraries")
  endif()
endforeach()
message(STATUS "Tcl/Tk script libraries: ${tcl_scripts} ${tk_scripts}")
