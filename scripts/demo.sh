#!/usr/bin/env bash
# Builds the tool and runs its main job on a small sample client archive with a stand-in
# font (DejaVu Sans as WOFF): apply, then restore.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
build=$(realpath "${BUILD_DIR:-build}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/qm-sample-client" "$work/app.asar"
for face in DejaVuSans:Torunaveli_Quorvel_pure DejaVuSans-Bold:Torunaveli_Quorvel_pure_bold; do
  cp "/usr/share/fonts/truetype/dejavu/${face%%:*}.ttf" "$work/"
  sfnt2woff "$work/${face%%:*}.ttf"
  mv "$work/${face%%:*}.woff" "$work/${face##*:}.woff"
done

# The fonts are found in the working folder.
cd "$work"
"$build/quellmarigold/quellmarigold" apply "$work/app.asar"
"$build/quellmarigold/quellmarigold" restore "$work/app.asar"
