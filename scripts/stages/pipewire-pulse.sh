#!/usr/bin/env bash
# The tests that stop, freeze and restart the sound server (label
# server-restart) once more, with only pipewire-pulse going and coming back
# while PipeWire runs on.
set -euo pipefail
cd "$(dirname "$0")/../.."
# A tree of their own, apart from the plain stage's, whose tests play from
# the same tone folder: they run side by side. Only these stages use it.
source scripts/stages/build.sh build/pipewire -DFRETLOOM_DATA_TESTS=OFF
FRETLOOM_TEST_SOUND=pipewire-pulse scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure -L server-restart "$@"
