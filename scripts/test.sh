#!/usr/bin/env bash
# The whole test run of a fresh machine: dependencies, then each stage below in turn, warnings
# as errors throughout. A stage that fails does not stop the others; the run ends with each
# stage's time and outcome and one closing count over every suite, and fails if any stage did.
#   default     the suite as shipped (build/)
#   asan        the suite under AddressSanitizer with UndefinedBehaviorSanitizer (build-asan)
#   portable    the archive, engine, command-line and platform tests without the calls that
#               macOS lacks (build-portable)
#   libcxx      the whole suite built with clang and libc++, macOS's C++ library, with GoogleTest
#               built the same way, portable (build-libcxx)
#   tsan        the window's worker and queue tests under ThreadSanitizer (build-tsan)
#   build-types every other build type CMake offers: Release (its suite run too), Debug and
#               MinSizeRel (built), since some warnings show only at some optimisation levels
#   minimal     the tool alone, without test tools or MagickWand (build-minimal)
#   tcl9        configure refuses Tcl/Tk 9 with a clear message (build-tcl9)
#   macos       the macOS cross-build, arm64 and x86_64 (build-macos, scripts/cross-macos.sh)
#   fuzz        about a minute of fuzzing the archive library (build-fuzz, fuzz/run.sh)
# Name stages to run only those: scripts/test.sh libcxx macos.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}  # JOBS: at most that many compilers and tests at once
scripts/deps.sh
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
# ctest, with its closing count kept for the summary at the end.
run_ctest() { ctest --output-on-failure -j "$jobs" "$@" | tee -a "$counts"; }
configure() { cmake -G Ninja -DQM_WERROR=ON "$@"; }

stage_default() {
  scripts/build.sh -DQM_WERROR=ON
  run_ctest --test-dir build
}

stage_asan() {
  BUILD_DIR=build-asan scripts/build.sh -DQM_SANITIZE=address -DQM_WERROR=ON
  run_ctest --test-dir build-asan
}

stage_portable() {
  configure -S . -B build-portable -DQM_PORTABLE=ON
  cmake --build build-portable -j "$jobs" --target asar_tests generated_test engine_tests cli_tests platform_tests
  run_ctest --test-dir build-portable -L 'archive|engine|cli|platform'
}

# GoogleTest is C++ and must be built with the library that the tests use.
stage_libcxx() {
  local dir=build-libcxx libcxx=-stdlib=libc++
  local flags=(-DCMAKE_CXX_FLAGS="$libcxx" -DCMAKE_EXE_LINKER_FLAGS="$libcxx"
               -DCMAKE_SHARED_LINKER_FLAGS="$libcxx" -DCMAKE_MODULE_LINKER_FLAGS="$libcxx")
  export CC=clang CXX=clang++
  cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja "${flags[@]}" \
    -DCMAKE_INSTALL_PREFIX="$PWD/$dir/gtest" -DCMAKE_INSTALL_MESSAGE=NEVER >/dev/null
  cmake --build "$dir/googletest" -j "$jobs" >/dev/null
  cmake --install "$dir/googletest" >/dev/null
  configure -S . -B "$dir" -DQM_PORTABLE=ON "${flags[@]}" -DGTest_DIR="$PWD/$dir/gtest/lib/cmake/GTest"
  cmake --build "$dir" -j "$jobs"
  run_ctest --test-dir "$dir"
}

stage_tsan() {
  configure -S . -B build-tsan -DQM_SANITIZE=thread
  cmake --build build-tsan -j "$jobs" --target window_worker_tests
  run_ctest --test-dir build-tsan -L window-worker
}

stage_build-types() {
  local type
  for type in Release Debug MinSizeRel; do
    configure -S . -B "build-${type,,}" -DCMAKE_BUILD_TYPE="$type"
    cmake --build "build-${type,,}" -j "$jobs"
  done
  run_ctest --test-dir build-release
}

# GoogleTest may not be looked for, and MagickWand is hidden from pkg-config (every other
# module stays visible), so no image plugin is built.
stage_minimal() {
  local minimal=build-minimal dirs dir pc
  rm -rf "$minimal" && mkdir -p "$minimal/pkgconfig"
  IFS=: read -ra dirs <<<"$(pkg-config --variable pc_path pkg-config)"
  for dir in "${dirs[@]}"; do
    for pc in "$dir"/*.pc; do
      case ${pc##*/} in Magick*|ImageMagick*|\*.pc) ;; *) ln -sf "$pc" "$minimal/pkgconfig/" ;; esac
    done
  done
  PKG_CONFIG_LIBDIR=$PWD/$minimal/pkgconfig configure -S . -B "$minimal" \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON | tee "$minimal/configure.log"
  grep -x -- '-- MagickWand not found: .*' "$minimal/configure.log"
  cmake --build "$minimal" -j "$jobs" --target quellmarigold
  test ! -e "$minimal/quellmarigold/qm_magick.so"
  local out
  out=$("$minimal/quellmarigold/quellmarigold" restore "$minimal/none/app.asar" || true)
  [[ $out == "ERROR: "* ]]
}

# pkg-config finds a Tcl/Tk 9 ahead of Debian's 8.6: configure must stop and say why.
stage_tcl9() {
  local dir=build-tcl9 name
  rm -rf "$dir" && mkdir -p "$dir/pkgconfig"
  for name in tcl tk; do
    printf 'Name: %s\nDescription: Tcl/Tk 9 stand-in\nVersion: 9.0.1\nLibs: -l%s9.0\nCflags:\n' \
      "$name" "$name" >"$dir/pkgconfig/$name.pc"
  done
  if PKG_CONFIG_PATH=$PWD/$dir/pkgconfig configure -S . -B "$dir" -DBUILD_TESTING=OFF \
      >"$dir/configure.log" 2>&1; then
    echo "configure took Tcl 9" >&2
    return 1
  fi
  grep -A3 'CMake Error' "$dir/configure.log"
  grep -q 'Found Tcl 9.0.1 .*the build takes Tcl/Tk 8.6' <(tr -s ' \n' ' ' <"$dir/configure.log")
}

stage_macos() { scripts/cross-macos.sh; }

stage_fuzz() { fuzz/run.sh 60; }

all=(default asan portable libcxx tsan build-types minimal tcl9 macos fuzz)
if (($#)); then stages=("$@"); else stages=("${all[@]}"); fi
summary=() failed=()
for name in "${stages[@]}"; do
  echo "=== $name"
  start=$SECONDS
  # Not an if's condition: there bash would ignore set -e inside the stage.
  set +e
  (set -e; "stage_$name")
  rc=$?
  set -e
  ((rc == 0)) || failed+=("$name")
  summary+=("$(printf '%-12s %5ds  %s' "$name" $((SECONDS - start)) "$( ((rc == 0)) && echo ok || echo FAILED)")")
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
((${#failed[@]} == 0)) || echo "failed stages: ${failed[*]}"
# One closing line over the suites that ran.
awk '/tests passed, [0-9]+ tests failed out of/ {failed += $4; all += $NF}
     END {printf "total: %d passed, %d failed\n", all - failed, failed}' "$counts"
((${#failed[@]} == 0))
