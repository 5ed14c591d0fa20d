#!/usr/bin/env bash
# Shows that a test run leaves the installed tuner's tone folder as it found
# it: `snapshot` records the folder (or its absence) before the tests, `check`
# compares after them.
#   installed_folder_guard.sh snapshot|check FOLDER RECORD
set -euo pipefail
mode=$1 folder=$2 record=$3
# A record for each run of the test services: runs side by side each compare
# with their own snapshot.
record+=${FRETLOOM_TEST_RUN:+.$FRETLOOM_TEST_RUN}

describe() {
  if [ -e "$folder" ]; then
    (cd "$folder" && find . -printf '%y %m %s %TY-%Tm-%Td %TT %p\n' | sort)
    find "$folder" -type f -print0 | sort -z | xargs -0r sha256sum
  else
    echo "absent"
  fi
}

case "$mode" in
  snapshot) describe >"$record" ;;
  check)
    [ -z "${FRETLOOM_TEST_RUN:-}" ] || trap 'rm -f "$record"' EXIT
    if ! describe | diff -u "$record" - ; then
      echo "the tests changed $folder, the installed tuner's tone folder" >&2
      exit 1
    fi
    echo "$folder is as the tests found it ($(head -n1 "$record"))" ;;
  *) echo "usage: $0 snapshot|check FOLDER RECORD" >&2; exit 2 ;;
esac
