#!/usr/bin/env bash
# Builds the fuzz target into build-fuzz (clang, ASan+UBSan) and fuzzes the archive
# library for SECONDS (default 60), seeded with the real fixtures, the hostile archives
# and random archives with hostile names, mutating with the tokens of fuzz/archive.dict. Extra arguments go to libFuzzer (for example -fork=4). Inputs that make it
# fail are kept in fuzz/crashes/ of the build folder and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
dir=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DQM_FUZZ=ON -DQM_SANITIZE=address -DQM_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target archive_fuzz write_seeds
seeds=$dir/fuzz/seeds corpus=$dir/fuzz/corpus crashes=$dir/fuzz/crashes
mkdir -p "$corpus" "$crashes"
"$dir/fuzz/write_seeds" "$seeds"
# Inputs kept from earlier findings are part of the corpus, so they run first.
regressions=()
[ -n "$(ls -A fuzz/regressions 2>/dev/null)" ] && regressions=(fuzz/regressions)
"$dir/fuzz/archive_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$crashes/" -dict=fuzz/archive.dict -print_final_stats=1 "$@" \
  "$corpus" tests/fixtures/electron-asar "${regressions[@]}" "$seeds"
