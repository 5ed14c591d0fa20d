#!/usr/bin/env bash
# The plain build and every one of its tests, packaging included, on X11 and
# Wayland with PulseAudio. The benchmarks are built here too, so that they
# cannot rot, though only bench/run.sh runs them.
#   scripts/stages/plain.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/stages/build.sh build/test -DFRETLOOM_BUILD_BENCH=ON
scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure "$@"
