#!/usr/bin/env bash
# The plain build and every one of its tests, packaging included, on X11 and
# Wayland with PulseAudio.
#   scripts/stages/plain.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/build.sh
scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure "$@"
