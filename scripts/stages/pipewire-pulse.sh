#!/usr/bin/env bash
# The tests that stop, freeze and restart the sound server (label
# server-restart) once more, with only pipewire-pulse going and coming back
# while PipeWire runs on.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/build.sh
FRETLOOM_TEST_SOUND=pipewire-pulse scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure -L server-restart "$@"
