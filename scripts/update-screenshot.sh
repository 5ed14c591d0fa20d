#!/usr/bin/env bash
# Retakes docs/screenshot.png, the README's picture of the window: builds the
# program, runs the Screenshot test in the test X server and copies the PNG it
# wrote into the build tree. A failed test copies nothing.
#   scripts/update-screenshot.sh            (builds in build/test)
#   FRETLOOM_BUILD_DIR=build/mine scripts/update-screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FRETLOOM_BUILD_DIR:-build/test}
cmake -S . -B "$build"
cmake --build "$build" -j"$(nproc)" --target screenshot_tests
rm -f "$build/tests/screenshot.png"
scripts/with-test-services.sh ctest --test-dir "$build" -R '^Screenshot\.' --output-on-failure
mkdir -p docs
cp "$build/tests/screenshot.png" docs/screenshot.png
echo "docs/screenshot.png updated"
