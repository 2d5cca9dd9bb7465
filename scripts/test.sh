#!/usr/bin/env bash
# The whole test run of a fresh machine: dependencies, build, every test; then the same
# suite under AddressSanitizer with UndefinedBehaviorSanitizer, the archive, engine,
# command-line and platform tests on a portable build, the window's worker and queue tests under
# ThreadSanitizer, the tool built alone without test tools or MagickWand, and about a
# minute of fuzzing the archive library. Warnings are errors throughout.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/deps.sh
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
# ctest, with its closing count kept for the summary at the end.
run_ctest() { ctest --output-on-failure -j "$jobs" "$@" | tee -a "$counts"; }

# The suite as shipped.
scripts/build.sh -DQM_WERROR=ON
run_ctest --test-dir build

# The whole suite under ASan+UBSan.
BUILD_DIR=build-asan scripts/build.sh -DQM_SANITIZE=address -DQM_WERROR=ON
run_ctest --test-dir build-asan

# Without the calls that macOS lacks: the read/write paths that it takes instead.
cmake -S . -B build-portable -G Ninja -DQM_PORTABLE=ON -DQM_WERROR=ON >/dev/null
cmake --build build-portable -j "$jobs" --target asar_tests generated_test engine_tests cli_tests platform_tests
run_ctest --test-dir build-portable -L 'archive|engine|cli|platform'

# The window's worker and queue tests under TSan (they need no toolkit).
cmake -S . -B build-tsan -G Ninja -DQM_SANITIZE=thread -DQM_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target window_worker_tests
run_ctest --test-dir build-tsan -L window-worker

# The tool alone: GoogleTest may not be looked for, and MagickWand is hidden from
# pkg-config (every other module stays visible), so no image plugin is built.
minimal=build-minimal
rm -rf "$minimal" && mkdir -p "$minimal/pkgconfig"
for dir in $(pkg-config --variable pc_path pkg-config | tr : ' '); do
  for pc in "$dir"/*.pc; do
    case ${pc##*/} in Magick*|ImageMagick*|\*.pc) ;; *) ln -sf "$pc" "$minimal/pkgconfig/" ;; esac
  done
done
PKG_CONFIG_LIBDIR=$PWD/$minimal/pkgconfig cmake -S . -B "$minimal" -G Ninja -DQM_WERROR=ON \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON | tee "$minimal/configure.log" >/dev/null
grep -x -- '-- MagickWand not found: .*' "$minimal/configure.log"
cmake --build "$minimal" -j "$jobs" --target quellmarigold
test ! -e "$minimal/quellmarigold/qm_magick.so"
out=$("$minimal/quellmarigold/quellmarigold" restore "$minimal/none/app.asar" || true)
[[ $out == "ERROR: "* ]]

# Fuzzing, seeded with the real archives and the hostile ones (clang, ASan+UBSan).
fuzz/run.sh 60

# One closing line over the three suites.
awk '/tests passed, [0-9]+ tests failed out of/ {failed += $4; all += $NF}
     END {printf "total: %d passed, %d failed\n", all - failed, failed}' "$counts"
