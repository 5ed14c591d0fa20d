#!/usr/bin/env bash
# Builds the Windows programs and installers (scripts/build-windows.sh) and
# the tests' host side (scripts/build-wine-tests.sh), then tests them: the
# built files read back field by field, and under Wine, in a fresh prefix per
# run, the installer, the installed program (at 96 and at 144 DPI) and the
# uninstaller, in a private X server and sound server.
#   scripts/test-windows.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
bash scripts/build-wine-tests.sh
build=build/windows/host-tests
# Runs the chosen tests with X and sound servers of their own.
run_tests() { scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure "$@"; }
if (($#)); then
  run_tests -R '^(WindowsFiles|Wine)\.' "$@"
  exit
fi
# The Wine runs mostly wait on Wine, and each has a prefix of its own: they
# run in two parts side by side (6.9 minutes one after the other; the longer
# part takes 4.4).
exec bash scripts/ctest-in-parts.sh "$build" '-R ^(WindowsFiles\.|Wine\.x64$)' '-R ^Wine\.(x86|x64\.Scaled150)$'
