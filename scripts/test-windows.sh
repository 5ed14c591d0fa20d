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
cmake -S . -B "$build" -DFRETLOOM_WINE_TESTS=ON -DCMAKE_UNITY_BUILD=ON -DFRETLOOM_WINDOWS_DIST="$PWD/build/windows/dist" \
  -DFRETLOOM_REFERENCE_TONES="$(bash scripts/build-tools.sh)" >/dev/null
cmake --build "$build" --target wine_tests wave_header_tests -j2
# Runs the chosen tests with X and sound servers of their own.
run_tests() { scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure "$@"; }
if (($#)); then
  run_tests -R '^(WindowsFiles|Wine)\.' "$@"
  exit
fi
# The Wine runs mostly wait on Wine, and each has a prefix of its own: they
# run in two parts side by side, each with servers of its own (6.9 minutes
# one after the other; the longer part takes 4.4). The suites list their
# tests first, once: two ctests listing them into one tree at once garble
# the lists.
ctest --test-dir "$build" -N >/dev/null
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
parts=('^(WindowsFiles\.|Wine\.x64$)' '^Wine\.(x86|x64\.Scaled150)$')
for i in "${!parts[@]}"; do run_tests -R "${parts[$i]}" >"$logs/$i" 2>&1 & done
status=0
for i in "${!parts[@]}"; do wait -n || status=1; done
cat "$logs"/*
exit "$status"
