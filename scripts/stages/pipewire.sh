#!/usr/bin/env bash
# The tests whose outcome depends on the sound server (ctest labels server
# and server-restart), with PipeWire (pipewire, WirePlumber, pipewire-pulse)
# as the server. What only looks at the window ran in the plain stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/build.sh
FRETLOOM_TEST_SOUND=pipewire scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure -L '^server' "$@"
