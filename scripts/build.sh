#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); extra arguments go to cmake. What
# configure says (a MagickWand that was not found, say) is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
