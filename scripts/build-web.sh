#!/usr/bin/env bash
# Builds the tuner for the browser from this tree on Debian: the guide and
# the tones compiled to WebAssembly with Debian's emscripten, the page made
# from the layout table, the reference tones with the host's make-tones, and
# the whole static site (relative URLs only) in build/web/dist.
#   scripts/build-web.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh emscripten node-acorn binaryen python3-fonttools python3-brotli
build=build/web
dist=$PWD/$build/dist

# On the host, once for every tree (scripts/build-tools.sh): the tones, the
# same files as the Linux build installs; the program that writes the page;
# the window as the tests expect it; and the recorded notes' writer.
tones=$(bash scripts/build-tools.sh)
host_tools=$PWD/build/tools/tools

# Debian's emscripten runs its JavaScript tools with the node on the PATH,
# which does not look where Debian puts its node packages (acorn among them).
acorn=$(dpkg -L node-acorn | grep '/acorn/package.json$')
acorn=${acorn%%$'\n'*}
export NODE_PATH=$(dirname "$(dirname "$acorn")")${NODE_PATH:+:$NODE_PATH}
# Debian's emscripten brings its system libraries built, in a cache it keeps
# frozen: nothing is built into a cache of the user's on a first run.

rm -rf "$dist"
emcmake cmake -S . -B "$build/wasm" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DFRETLOOM_WEB_TONES="$tones" -DFRETLOOM_WEB_DIST="$dist" -DFRETLOOM_MAKE_PAGE="$host_tools/make-page" \
  -DFRETLOOM_WINDOW_JSON="$host_tools/window.json" -DFRETLOOM_WRITE_RECORDING="$host_tools/write-recording" >/dev/null
cmake --build "$build/wasm" -j2

echo "The site is in $dist:"
(cd "$dist" && find . -type f -printf '%8s  %P\n' | sort -k2)
