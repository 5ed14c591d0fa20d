#!/usr/bin/env bash
# Builds the host tools once for every build tree of this checkout, in
# build/tools: make-tones and the reference tones it makes, the page's
# writer and the window's description for the tests. Prints the
# tones' folder; the other trees take their tones from it
# (-DFRETLOOM_REFERENCE_TONES=..., or FRETLOOM_WEB_TONES and the installers'
# TONES), so the tones are made once and are the same files everywhere.
#   scripts/build-tools.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/tools
mkdir -p "$build"
# Stages that run side by side may each ask for the tools: one builds them,
# the others wait for it and find them made.
{
  flock 9
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRETLOOM_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target reference-tones make-page window-description write-recording -j2
} 9>"$build/.lock" >&2
echo "$PWD/$build/tools/tones/reference-tones"
