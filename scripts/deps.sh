#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# What uses each: tcl-dev and tk-dev hold the pkg-config modules "tcl" and "tk" that the
# build asks for; libc++-dev, libc++abi-dev and googletest (its sources) serve the clang +
# libc++ run of the suite; libx11-dev's headers the macOS cross-build's Tk; xvfb, xdotool and
# imagemagick (import) the window's tests; chromium, woff-tools and the fonts the browser
# tests and the demo; locales the start-up tests.
pkgs=(
  g++ clang cmake ninja-build pkg-config libgtest-dev libssl-dev nlohmann-json3-dev
  tcl-dev tk-dev libmagickwand-6.q16-dev libc++-dev libc++abi-dev googletest libx11-dev
  xvfb xdotool imagemagick chromium fonts-noto-cjk woff-tools fonts-dejavu-core
  nodejs ca-certificates locales
)
# Debian's nodejs comes without npm, which is a package of its own there; a newer Node
# (from NodeSource, say) brings its own npm.
command -v npm >/dev/null || pkgs+=(npm)
updated=""
install_missing() {
  local missing=() p sudo=""
  for p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" = 0 ] || sudo=sudo
  [ -n "$updated" ] || { $sudo apt-get update -qq && updated=1; }
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
install_missing "${pkgs[@]}"
# The sanitizer and libFuzzer runtimes of the clang just installed, whichever version it is.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

# Browser-side tests drive Debian's chromium through playwright-core; the macOS cross-build
# takes zig from its npm package, whose install scripts are not run.
if [ -f tests/js/package-lock.json ] && [ ! -d tests/js/node_modules ]; then
  (cd tests/js && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ ! -d scripts/zig/node_modules ]; then
  (cd scripts/zig && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
