#!/usr/bin/env bash
# Sets up, builds and runs every test, with the X and sound servers they need;
# then runs the tests again under AddressSanitizer and ThreadSanitizer and
# gives the tone decoder's fuzzer a minute; then builds the Windows programs
# and tests them under Wine.
#   scripts/test.sh               everything
#   scripts/test.sh CTEST-ARGS    only the chosen tests of the plain build
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=build/test
cmake -S . -B "$build"
cmake --build "$build" -j"$(nproc)"
scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure "$@"

if (($# == 0)); then
  scripts/sanitizers.sh
  fuzz/run.sh 60
  scripts/test-windows.sh
fi
