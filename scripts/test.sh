#!/usr/bin/env bash
# The whole test run of a fresh machine: dependencies, build, every test; then the same
# suite under AddressSanitizer with UndefinedBehaviorSanitizer, the window's worker and
# queue tests under ThreadSanitizer, and about a minute of fuzzing the archive library.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/deps.sh
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
# ctest, with its closing count kept for the summary at the end.
run_ctest() { ctest --output-on-failure -j "$jobs" "$@" | tee -a "$counts"; }

# The suite as shipped.
scripts/build.sh
run_ctest --test-dir build

# The whole suite under ASan+UBSan.
BUILD_DIR=build-asan scripts/build.sh -DQM_SANITIZE=address
run_ctest --test-dir build-asan

# The window's worker and queue tests under TSan (they need no toolkit).
cmake -S . -B build-tsan -G Ninja -DQM_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target window_worker_tests
run_ctest --test-dir build-tsan -L window-worker

# Fuzzing, seeded with the real archives and the hostile ones (clang, ASan+UBSan).
fuzz/run.sh 60

# One closing line over the three suites.
awk '/tests passed, [0-9]+ tests failed out of/ {failed += $4; all += $NF}
     END {printf "total: %d passed, %d failed\n", all - failed, failed}' "$counts"
