#!/usr/bin/env bash
# Lists the processes whose environment holds the entry MARK ("NAME=value"),
# one a line: its pid, a blank, its command line. Tests give what they start
# a mark of its own, so that anything it left running is found, even a
# process that has lost its parent. The one scan every suite uses.
#   scripts/marked-processes.sh MARK
set -uo pipefail
mark=${1:?usage: marked-processes.sh MARK}
# The mark reaches this script as an argument; /proc/*/environ is what is
# searched.
for pid in $(grep -lsazx -- "$mark" /proc/[0-9]*/environ | cut -d/ -f3); do
  # Itself and its caller, should they carry the mark.
  [ "$pid" = $$ ] || [ "$pid" = "$PPID" ] && continue
  # A process that ended since the search is no longer there to read.
  command=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
  echo "$pid $command"
done
