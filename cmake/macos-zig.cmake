# Cross-compiling for macOS with zig, for scripts/cross-macos.sh (which says what that build
# proves). QM_MACOS_ARCH: aarch64 or x86_64. QM_MACOS_ROOT: a folder laid out as a Mac's
# file system, holding the stand-in libraries; nothing is looked for outside it.
set(CMAKE_SYSTEM_NAME Darwin)
if(QM_MACOS_ARCH STREQUAL "aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
else()
  set(CMAKE_SYSTEM_PROCESSOR ${QM_MACOS_ARCH})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_MACOS_ARCH QM_MACOS_ROOT)

set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig/cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig/c++)
set(CMAKE_C_COMPILER_TARGET ${QM_MACOS_ARCH}-macos)
set(CMAKE_CXX_COMPILER_TARGET ${QM_MACOS_ARCH}-macos)

# zig brings the C library's headers and libSystem; the frameworks come from the root.
set(frameworks "-F${QM_MACOS_ROOT}/System/Library/Frameworks")
set(CMAKE_C_FLAGS_INIT ${frameworks})
set(CMAKE_CXX_FLAGS_INIT ${frameworks})
set(CMAKE_EXE_LINKER_FLAGS_INIT ${frameworks})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${frameworks})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${frameworks})

set(CMAKE_FIND_ROOT_PATH ${QM_MACOS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
