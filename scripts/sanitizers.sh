#!/usr/bin/env bash
# Builds the tuner and its tests with AddressSanitizer (and UBSan) in
# build/asan and with ThreadSanitizer in build/tsan, and runs the tests under
# each with the test X and sound servers. Any sanitizer report fails the run.
#   scripts/sanitizers.sh [asan|tsan]...   (both by default)
set -euo pipefail
cd "$(dirname "$0")/.."

here=$PWD/scripts/sanitizers
# A report fails the test that caused it. A report inside a library that was
# not built with the sanitizer is suppressed only where the files in
# scripts/sanitizers/ say why. strict_string_checks stays off: libxkbcommon
# rightly strndup()s strings that are not NUL-terminated.
export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tsan.supp:print_suppressions=0"

kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)

for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) sanitize=address ;;
    tsan) sanitize=thread ;;
    *) echo "unknown sanitizer build: $kind" >&2; exit 2 ;;
  esac
  build=build/$kind
  echo "== $kind: building in $build"
  cmake -S . -B "$build" -DFRETLOOM_SANITIZE="$sanitize" -DFRETLOOM_TONE_DIR="$PWD/$build/tone-folder" >/dev/null
  cmake --build "$build" -j2
  echo "== $kind: testing"
  if [ "$kind" = tsan ]; then
    # The threads are the sound layer's: its unit, playback and click tests.
    # The rest is single-threaded code that the address build covers.
    filter=(-R '^(WaveFileTest|PlaybackTest|ClickStormTest|SoundFaultTest|ToneFolderChangeTest)\.')
  else
    filter=()
  fi
  scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure "${filter[@]}"
done
