#!/usr/bin/env bash
# The whole test run of a fresh machine: dependencies, build, every test; then the same
# suite under AddressSanitizer with UndefinedBehaviorSanitizer, the window's worker and
# queue tests under ThreadSanitizer, and about a minute of fuzzing the archive library.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/deps.sh

# The suite as shipped.
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# The whole suite under ASan+UBSan.
BUILD_DIR=build-asan scripts/build.sh -DQM_SANITIZE=address
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The window's worker and queue tests under TSan (they need no toolkit).
cmake -S . -B build-tsan -G Ninja -DQM_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target window_worker_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L window-worker

# Fuzzing, seeded with the real archives and the hostile ones (clang, ASan+UBSan).
fuzz/run.sh 60
