#!/usr/bin/env bash
# Sets up, builds and runs every test, stage by stage. Each stage is a script
# of its own in scripts/stages/ that can be run alone; every stage runs even
# when an earlier one failed, and the run ends with a table of them all. It
# fails if any stage failed.
#
# Planned for two processors. A build wants both, and the tests mostly wait
# (on tones, timeouts, Wine and the browser), each stage with its own private
# servers. So the trees are built first, one at a time, in the order below,
# and each stage starts as soon as its tree is built, beside the builds still
# to come and the stages already testing. Stages that share a tree, and so
# its tone folder, run one after the other.
#   scripts/test.sh               every stage
#   scripts/test.sh CTEST-ARGS    only the chosen tests of the plain stage
set -uo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
  exec bash scripts/stages/plain.sh "$@"
fi

# The builds, one after the other. AddressSanitizer's tree comes right after
# the plain one: its tests wait longest on the program, one at a time, and the
# browser stage follows them. ThreadSanitizer's next, as its stage is as long.
# The browser site then, a build of a minute, done by the time
# AddressSanitizer's stage ends (built after the Windows programs, the stage
# waited 1.8 minutes for it). Its suite is long, but its tests judge what three
# browsers play at once, and beside the sanitizer builds a tone broke up now
# and then. The Windows programs last: their two Wine parts take 5 minutes
# side by side.
builds=(plain asan tsan web windows fuzz)
declare -A build_command=(
  [plain]="bash scripts/stages/plain.sh"
  [windows]="bash scripts/build-windows.sh"
  [tsan]="bash scripts/sanitizers.sh tsan"
  [asan]="bash scripts/sanitizers.sh asan"
  [web]="bash scripts/stages/web.sh"
  [fuzz]="bash fuzz/build.sh"
)
# The stages, in lanes that run side by side; in a lane, one after the other.
# Each waits for the build of its tree. The PipeWire stages test the plain
# tree, whose tests share one tone folder, so they follow the plain stage.
# The browser stage follows AddressSanitizer's: its three browsers are the
# heaviest load of the run, and beside both sanitizer stages, the Wine and
# PipeWire ones and the last build, every run had a tone or two heard late
# or broken up somewhere (in a browser, under Wine, under PipeWire).
# The estimator's tests under AddressSanitizer only compute (0.6 processor
# minutes, 3 while a followed note was still searched by FFT): in a lane of
# their own, at the same priority as the stage they came from, they keep off
# that stage's longest path, which leads to the browser stage. (At the
# builds' lowest priority, beside that stage, they were starved past their
# timeouts.)
lanes=("plain pipewire pipewire-pulse" tsan "asan web" asan-recordings windows fuzz)
# Which lanes go first for a processor. The Linux program's tests judge a
# click's latency and a cut-off to a fifth of a second, Wine's nearly as
# finely, while the sanitizers' tests stretch their limits by their builds'
# time scale and mostly want throughput; beside them, at the same priority,
# a cut-off was heard late once in a few runs.
# Tried: the browser lane at the Wine lane's priority (WebKit's output had
# dropped 0.4 s of a tone beside the sanitizer stages). The next run failed
# in three lanes instead of two, the Wine and PipeWire stages among them.
# Since the Wine tests run in two parts side by side, the browser stage
# starts beside both as they boot their prefixes, and ThreadSanitizer's: at
# the sanitizers' priority, Chromium's microphone then went unread for a
# second. It now has the Wine stage's priority (after AddressSanitizer's
# stage, in the same lane, ends at its own).
declare -A stage_nice=([plain]=-10 [pipewire]=-10 [pipewire-pulse]=-10 [windows]=-5 [web]=-5)
tree_of() { case $1 in pipewire*) echo plain ;; asan-*) echo asan ;; *) echo "$1" ;; esac; }
# A stage that waits for another to end as well. Wine's tests start after the
# plain stage's, beside the PipeWire ones as they long ran: run beside the
# plain stage as well, the screen-reader probe hung twice in seven runs.
after_of() { case $1 in windows) echo plain ;; esac; }

logs=build/stages
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.status "$logs"/*.minutes "$logs"/*.times "$logs"/*.cpu
rows=()
failed=0
all_passed=0
all_failed=0
all_skipped=0
began=$(date +%s)

# Tests run, failed and skipped in a stage's log, summed over each ctest run
# in it. ctest counts a skipped test among the passed ones and lists it as
# "(Skipped)"; here it is not counted as passed.
count() {
  awk '/tests passed, [0-9]+ tests? failed out of [0-9]+/ {
         for (i = 1; i <= NF; i++) { if ($i == "out") total += $(i + 2); if ($i == "failed" && $(i - 2) != "") bad += $(i - 2) }
       }
       /^[ \t]*[0-9]+ - .* \(Skipped\)$/ { skipped++ }
       END { printf "%d %d %d\n", total, bad, skipped }' "$1"
}

minutes_since() { awk -v s=$(($(date +%s) - $1)) 'BEGIN { printf "%.1f\n", s / 60 }'; }
say() { printf '%s [%5s min] %s\n' "$(date -u +%H:%M:%S)" "$(minutes_since "$began")" "$*"; }

# Runs one step (a build or a stage) into its log; writes its exit status,
# minutes and processor minutes beside it. The run is bound by the two
# processors, so a stage's processor time is what it costs the others.
# (A daemon that leaves its parent is not counted: a sound server is.)
run_step() {
  local name=$1 command=$2 start status TIMEFORMAT='%U %S'
  start=$(date +%s)
  say "$name: started"
  { time bash -c "$command" >"$logs/$name.log" 2>&1; } 2>"$logs/$name.times"
  status=$?
  minutes_since "$start" >"$logs/$name.minutes"
  awk '{ printf "%.1f\n", ($1 + $2) / 60 }' "$logs/$name.times" >"$logs/$name.cpu"
  echo "$status" >"$logs/$name.status"
  say "$name: ended with status $status after $(cat "$logs/$name.minutes") min, $(cat "$logs/$name.cpu") of a processor"
}

# At the lowest priority: a build only wants throughput, while the tests
# beside it judge timing (a click's latency, a tone cut off in time) and must
# get a processor the moment they need one. At the sanitizer and browser
# stages' priority the builds ended 3 minutes sooner but the run 1.4 later:
# once the trees are built, the run is bound by the processors.
# Except the Windows programs' build, the one a stage still waits for once
# the browser and ThreadSanitizer's stages test: beside them at the lowest
# priority, on a slow machine, its 1.3 processor minutes took 7.2, and the
# Wine stage after it ended the run alone 6 minutes later than the rest.
declare -A build_nice=([windows]=5)
build_lane() {
  # The stage scripts that build and test end once built.
  export FRETLOOM_BUILD_ONLY=1
  for tree in "${builds[@]}"; do
    renice -n "${build_nice[$tree]:-19}" -p "$BASHPID" >/dev/null
    run_step "build-$tree" "${build_command[$tree]}"
  done
}

stage_lane() {
  for stage in "$@"; do
    renice -n "${stage_nice[$stage]:-0}" -p "$BASHPID" >/dev/null
    # A failed build still lets its stage run: it builds again and shows why.
    while [ ! -e "$logs/build-$(tree_of "$stage").status" ]; do sleep 2; done
    if [ "$(cat "$logs/build-$(tree_of "$stage").status")" = 0 ]; then
      export FRETLOOM_BUILT=1
    else
      unset FRETLOOM_BUILT
    fi
    local after
    after=$(after_of "$stage")
    if [ -n "$after" ]; then
      while [ ! -e "$logs/$after.status" ]; do sleep 2; done
    fi
    run_step "$stage" "bash scripts/stages/$stage.sh"
  done
}

report() {
  local stage=$1 status minutes cpu tests failures skipped result=passed
  status=$(cat "$logs/$stage.status")
  minutes=$(cat "$logs/$stage.minutes")
  cpu=$(cat "$logs/$stage.cpu")
  read -r tests failures skipped < <(count "$logs/$stage.log")
  if ((status != 0)); then
    result=FAILED
    failed=1
    # A stage that failed before or outside its tests still counts as failed.
    ((failures > 0)) || failures=1
  fi
  all_passed=$((all_passed + tests - skipped - (failures < tests - skipped ? failures : tests - skipped)))
  all_failed=$((all_failed + failures))
  all_skipped=$((all_skipped + skipped))
  rows+=("$(printf '%-16s %6s %9s %8s %8s %8s  %s' "$stage" "$tests" "$failures" "$skipped" "$minutes" "$cpu" "$result")")
}

build_lane &
for lane in "${lanes[@]}"; do
  # shellcheck disable=SC2086
  stage_lane $lane &
done
wait

for tree in "${builds[@]}"; do
  # A build's log is long; a failed one's end is shown.
  if [ "$(cat "$logs/build-$tree.status")" != 0 ]; then
    echo
    echo "===== build-$tree FAILED, its log ends ====="
    tail -n 40 "$logs/build-$tree.log"
  fi
  report "build-$tree"
done
for lane in "${lanes[@]}"; do
  for stage in $lane; do
    echo
    echo "===== stage $stage ====="
    cat "$logs/$stage.log"
    report "$stage"
  done
done

echo
echo "===== summary ====="
printf '%-16s %6s %9s %8s %8s %8s  %s\n' stage tests failures skipped minutes cpu-min result
printf '%s\n' "${rows[@]}"
echo "stages: $all_passed passed, $all_failed failed, $all_skipped skipped"
# Each failure once more, briefly, where a long log's end is read first.
for lane in "${lanes[@]}"; do
  for stage in $lane; do
    [ "$(cat "$logs/$stage.status")" = 0 ] && continue
    echo "--- $stage: what failed ---"
    # GoogleTest's failure blocks; unittest's, up to the line that closes
    # their traceback (its last lines say what was thrown, and where).
    awk 'trace && (/^-----+$/ && ++rules > 1 || /^=====+$/) { trace = 0 }
         trace { print; next }
         /^(FAIL|ERROR): / { print; trace = 1; rules = 0; next }
         /: Failure$/ { left = 7 } /^[A-Za-z]*Error: |\[  FAILED  \] [A-Za-z]/ { left = left > 1 ? left : 1 }
         left > 0 { print; left-- }' "$logs/$stage.log" | grep -v '^-----*$' | tail -n 80
  done
done
echo "$(minutes_since "$began") minutes in all"
exit "$failed"
