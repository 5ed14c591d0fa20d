#!/usr/bin/env bash
# Everything that plays, with PipeWire (pipewire, WirePlumber, pipewire-pulse)
# as the sound server.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/build.sh
FRETLOOM_TEST_SOUND=pipewire scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure -L 'sound|e2e' "$@"
