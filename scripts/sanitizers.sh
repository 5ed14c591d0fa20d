#!/usr/bin/env bash
# Builds the tuner and its tests with AddressSanitizer (and UBSan) in
# build/asan or with ThreadSanitizer in build/tsan, and runs the tests under
# each with the test X and sound servers. Any sanitizer report fails the run.
# The checks of the files the build makes (tones, staff picture, packages)
# run in the plain build only: a sanitizer finds nothing in a file. They are
# not even built here, and the tones come from build/tools.
# AddressSanitizer's tests come in two stages: the estimator's tests on
# recordings (asan-recordings), which only compute, and the rest (asan),
# which mostly wait on the program, its window and its sound, one at a time.
#   scripts/sanitizers.sh asan|asan-recordings|tsan [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/.."

here=$PWD/scripts/sanitizers
# A report fails the test that caused it. A leak inside a library that was not
# built with the sanitizer is suppressed only where scripts/sanitizers/lsan.supp
# says why. strict_string_checks stays off: libxkbcommon rightly strndup()s
# strings that are not NUL-terminated.
export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt, glib, libpulse and alsa-lib hand data between their own threads with atomics
# TSan cannot see in uninstrumented code; ignore_noninstrumented_modules keeps
# it from reporting the memcpy()s those libraries make. Locks taken inside them
# still count, and every access of the program's own code is still checked.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"

kind=${1:-}
shift || true
# How many times slower the program runs in each build: the tests stretch
# every limit they put on its speed by this (FRETLOOM_TIME_SCALE).
# The tests run under the test X and sound servers, but for the ones that
# only compute on files.
services=(scripts/with-test-services.sh)
chosen=()
configure=()
tree=$kind
case "$kind" in
  asan) sanitize=address; export FRETLOOM_TIME_SCALE=3; left_out="data|recordings" ;;
  asan-recordings) sanitize=address; export FRETLOOM_TIME_SCALE=3; tree=asan; left_out=data
    services=(); chosen=(-L recordings -j2) ;;
  # The pitch estimator's tests on recordings run in one thread, where TSan
  # has nothing to find; under it they took 3.6 of the stage's 12 minutes,
  # and they are not even built here.
  # On Wayland the program runs the same code of its own as on X, which the
  # end-to-end tests watch; only Qt's Wayland plugin differs, and TSan does
  # not look into it. Those tests took 53 s of the stage's 8.2 minutes, the
  # run's longest path.
  tsan) sanitize=thread; export FRETLOOM_TIME_SCALE=5; left_out=data; chosen=(-E '^Wayland\.')
    configure=(-DFRETLOOM_RECORDINGS_TESTS=OFF) ;;
  *) echo "usage: scripts/sanitizers.sh asan|asan-recordings|tsan [CTEST-ARGS]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
build=build/$tree
echo "== $kind: building in $build"
tones=$(bash scripts/build-tools.sh)
mkdir -p "$build"
# AddressSanitizer's two stages start side by side: one brings the tree up to
# date and has its suites list their tests (which ctest writes into the tree
# as it starts, and two at once garble), the other waits for it.
{
  flock 9
  # Compiled a folder at a time, as the plain tree is (scripts/stages/build.sh):
  # AddressSanitizer's tree took 4.2 processor minutes instead of 4.9.
  cmake -S . -B "$build" -DFRETLOOM_SANITIZE="$sanitize" -DFRETLOOM_DATA_TESTS=OFF -DFRETLOOM_REFERENCE_TONES="$tones" \
    -DCMAKE_UNITY_BUILD=ON \
    ${configure[@]+"${configure[@]}"} >/dev/null
  cmake --build "$build" -j"$(nproc)"
  [ -n "${FRETLOOM_BUILD_ONLY:-}" ] || ctest --test-dir "$build" -N >/dev/null
} 9>"$build/.lock"
# scripts/test.sh builds every tree first, one at a time.
[ -z "${FRETLOOM_BUILD_ONLY:-}" ] || exit 0
echo "== $kind: testing"
${services[@]+"${services[@]}"} ctest --test-dir "$build" --output-on-failure -LE "$left_out" "${chosen[@]}" "$@"
