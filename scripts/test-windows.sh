#!/usr/bin/env bash
# Builds the Windows programs and installers (scripts/build-windows.sh), then
# tests them: the built files read back field by field, the reference tones
# measured, and under Wine, in a fresh prefix per run, the installer, the
# installed program (at 96 and at 144 DPI) and the uninstaller, in a private
# X server and sound server.
#   scripts/test-windows.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
build=build/windows/host-tests
cmake -S . -B "$build" -DFRETLOOM_WINE_TESTS=ON -DFRETLOOM_WINDOWS_DIST="$PWD/build/windows/dist" >/dev/null
cmake --build "$build" --target wine_tests wave_header_tests tone_pitch_tests -j2
scripts/with-test-services.sh \
  ctest --test-dir "$build" --output-on-failure -R '^(ReferenceTones|WindowsFiles|Wine)\.' "$@"
