#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# tcl-dev and tk-dev hold the pkg-config modules "tcl" and "tk" that the build asks for.
pkgs=(
  g++ clang cmake ninja-build pkg-config libgtest-dev libbenchmark-dev libssl-dev
  nlohmann-json3-dev tcl-dev tk-dev libmagickwand-6.q16-dev
  xvfb xdotool x11-utils imagemagick chromium fonts-noto-cjk woff-tools fonts-dejavu-core
  libclang-rt-14-dev nodejs ca-certificates locales
)
# Debian's nodejs comes without npm, which is a package of its own there; a newer Node
# (from NodeSource, say) brings its own npm.
command -v npm >/dev/null || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser-side tests drive Debian's chromium through playwright-core.
if [ -f tests/js/package-lock.json ] && [ ! -d tests/js/node_modules ]; then
  (cd tests/js && npm ci --no-audit --no-fund --loglevel=error)
fi
