#!/usr/bin/env bash
# The whole test run of a fresh machine: dependencies, build, every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
