#!/usr/bin/env bash
# Runs a build's tests in parts side by side, each part with X, bus and sound
# servers of its own (scripts/with-test-services.sh), so that tests that
# mostly wait (on tones, Wine, a sanitized program) take about the time of the
# longest part instead of the sum. Each part's output is printed whole, one
# part after the other. Fails if any part failed.
#   scripts/ctest-in-parts.sh BUILD-DIR 'PART-ARGS' ['PART-ARGS' ...] [-- CTEST-ARGS...]
# PART-ARGS are the ctest arguments that choose a part, split at spaces:
# '-R ^Wine\.x86$' or '-I 1,,2'. CTEST-ARGS go to every part.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
shift
parts=()
while (($#)) && [ "$1" != -- ]; do
  parts+=("$1")
  shift
done
(($#)) && shift

# The suites list their tests first, once: two ctests listing them into one
# tree at once garble the lists.
ctest --test-dir "$build" -N >/dev/null
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
set -f  # a part's regular expression is no file pattern
for i in "${!parts[@]}"; do
  # shellcheck disable=SC2086  # a part's arguments are split on purpose
  scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure ${parts[$i]} "$@" >"$logs/$i" 2>&1 &
done
status=0
for _ in "${parts[@]}"; do wait -n || status=1; done
for i in "${!parts[@]}"; do cat "$logs/$i"; done
exit "$status"
