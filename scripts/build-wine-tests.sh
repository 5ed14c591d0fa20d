#!/usr/bin/env bash
# Builds the host side of the Windows programs' tests in
# build/windows/host-tests: the Wine suite, which drives the installed
# program from the test X server, its screen-reader probes (small Windows
# programs, cross-compiled), and the wave-header check. It needs no Windows
# build, so scripts/test.sh builds it beside the others; scripts/test-windows.sh
# builds it too, when run alone.
#   scripts/build-wine-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-windows.sh
build=build/windows/host-tests
# The installers carry build/tools' tones, which the plain stage measures.
cmake -S . -B "$build" -DFRETLOOM_WINE_TESTS=ON -DCMAKE_UNITY_BUILD=ON -DFRETLOOM_WINDOWS_DIST="$PWD/build/windows/dist" \
  -DFRETLOOM_REFERENCE_TONES="$(bash scripts/build-tools.sh)" >/dev/null
cmake --build "$build" --target wine_tests wave_header_tests -j2
