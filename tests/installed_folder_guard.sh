#!/usr/bin/env bash
# Shows that a test run leaves the installed tuner's tone folder as it found
# it: `snapshot` records the folder (or its absence) before the tests, `check`
# compares after them.
#   installed_folder_guard.sh snapshot|check FOLDER RECORD
set -euo pipefail
mode=$1 folder=$2 record=$3
# Under the test services, the record is the run's own, in its runtime
# folder, which goes when the run ends: runs side by side each compare with
# their own snapshot, and a check repeated (ctest --repeat) finds it still
# there.
if [ -n "${FRETLOOM_TEST_RUN:-}" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  record=$XDG_RUNTIME_DIR/$(basename "$record")
fi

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
    if ! describe | diff -u "$record" - ; then
      echo "the tests changed $folder, the installed tuner's tone folder" >&2
      exit 1
    fi
    echo "$folder is as the tests found it ($(head -n1 "$record"))" ;;
  *) echo "usage: $0 snapshot|check FOLDER RECORD" >&2; exit 2 ;;
esac
