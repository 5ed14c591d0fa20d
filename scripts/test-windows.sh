#!/usr/bin/env bash
# Builds the Windows programs and installers (scripts/build-windows.sh), then
# tests them: the built files read back field by field, and under Wine, in a
# fresh prefix per run, the installer, the installed program (at 96 and at
# 144 DPI) and the uninstaller, in a private X server and sound server.
#   scripts/test-windows.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
build=build/windows/host-tests
# The installers carry build/tools' tones, which the plain stage measures.
cmake -S . -B "$build" -DFRETLOOM_WINE_TESTS=ON -DFRETLOOM_WINDOWS_DIST="$PWD/build/windows/dist" \
  -DFRETLOOM_REFERENCE_TONES="$(bash scripts/build-tools.sh)" >/dev/null
cmake --build "$build" --target wine_tests wave_header_tests -j2
scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure -R '^(WindowsFiles|Wine)\.' "$@"
