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
  # Everything that plays, once more with PipeWire as the sound server.
  FRETLOOM_TEST_SOUND=pipewire scripts/with-test-services.sh \
    ctest --test-dir "$build" --output-on-failure -L 'sound|e2e'
  # And the server faults once more with only pipewire-pulse going and coming back.
  FRETLOOM_TEST_SOUND=pipewire-pulse scripts/with-test-services.sh \
    ctest --test-dir "$build" --output-on-failure -R 'SoundFault'
  scripts/sanitizers.sh
  fuzz/run.sh 60
  scripts/test-windows.sh
fi
