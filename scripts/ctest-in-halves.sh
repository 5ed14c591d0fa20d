#!/usr/bin/env bash
# Runs a build tree's tests in two halves side by side, each under its own
# test X, D-Bus and sound server (scripts/with-test-services.sh), and each
# with a private view of the tree: an overlay on it in a mount namespace of
# its own, so that the tone folder the tests write, replace and take away,
# and ctest's own records, are the half's alone. The tree itself is left as
# it was. The tests mostly wait (on tones, timeouts, the window), one at a
# time within a half.
# Mounting needs root: elsewhere the tests run as one, as before.
#   scripts/ctest-in-halves.sh BUILD-DIR [CTEST-ARGS...]
# Prints each half's output once it has ended, the first half's first; fails
# if either half failed.
set -uo pipefail
cd "$(dirname "$0")/.."

tree=$(realpath "${1:?usage: ctest-in-halves.sh BUILD-DIR [CTEST-ARGS...]}")
shift
services=$PWD/scripts/with-test-services.sh

work=$(mktemp -d /tmp/fretloom-halves.XXXXXX)
trap 'rm -rf "$work"' EXIT

# An overlay needs a mount namespace, and an upper folder on a file system
# that can hold one (not itself an overlay, as a container's /tmp may be).
mkdir -p "$work/try/lower" "$work/try/upper" "$work/try/work"
if ! unshare --mount --propagation private mount -t overlay overlay \
    -o "lowerdir=$work/try/lower,upperdir=$work/try/upper,workdir=$work/try/work" "$work/try/lower" 2>/dev/null; then
  echo "ctest-in-halves: no overlay can be mounted here; the tests run as one"
  rm -rf "$work"
  exec "$services" ctest --test-dir "$tree" --output-on-failure "$@"
fi

half() {
  local n=$1
  shift
  mkdir -p "$work/$n/upper" "$work/$n/work"
  # ctest -I 1,,2 takes the first, third, fifth... test; -I 2,,2 the rest.
  unshare --mount --propagation private bash -c '
    mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$1" || exit 1
    tree=$1 services=$3 n=$4
    shift 4
    exec "$services" ctest --test-dir "$tree" --output-on-failure -I "$n,,2" "$@"' \
    half "$tree" "$work/$n" "$services" "$n" "$@" >"$work/$n.log" 2>&1
}

half 1 "$@" &
first=$!
half 2 "$@" &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
for n in 1 2; do
  echo "== half $n of the tests"
  cat "$work/$n.log"
done
exit "$status"
