#!/usr/bin/env bash
# Sets up, builds and runs every test, stage by stage. Each stage is a script
# of its own in scripts/stages/ that can be run alone; every stage runs even
# when an earlier one failed, and the run ends with a table of them all. It
# fails if any stage failed. Stages that mostly wait run side by side, each
# with its own build and its own private servers: the PipeWire stage's tests
# wait on tones while the Windows programs are built and run under Wine, and
# the sanitizers' tests spend most of their time waiting on tones and
# timeouts, not on the processors, beside the fuzzer.
#   scripts/test.sh               every stage
#   scripts/test.sh CTEST-ARGS    only the chosen tests of the plain stage
set -uo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
  exec bash scripts/stages/plain.sh "$@"
fi

# Stages joined by "+" run at the same time; their logs are shown one after
# the other once all of them have ended.
stages=(plain pipewire+windows pipewire-pulse asan+tsan+fuzz web)
logs=build/stages
mkdir -p "$logs"
rows=()
failed=0
all_passed=0
all_failed=0
all_skipped=0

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

# Runs one stage into its log; writes its exit status and minutes beside it.
# With "show", its output is shown as it runs, too.
run_stage() {
  local stage=$1 show=${2:-} start status
  start=$(date +%s)
  if [ "$show" = show ]; then
    bash "scripts/stages/$stage.sh" 2>&1 | tee "$logs/$stage.log"
    status=${PIPESTATUS[0]}
  else
    bash "scripts/stages/$stage.sh" >"$logs/$stage.log" 2>&1
    status=$?
  fi
  echo "$status" >"$logs/$stage.status"
  awk -v s=$(($(date +%s) - start)) 'BEGIN { printf "%.1f\n", s / 60 }' >"$logs/$stage.minutes"
}

report() {
  local stage=$1 status minutes tests failures skipped result=passed
  status=$(cat "$logs/$stage.status")
  minutes=$(cat "$logs/$stage.minutes")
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
  rows+=("$(printf '%-16s %6s %9s %8s %8s  %s' "$stage" "$tests" "$failures" "$skipped" "$minutes" "$result")")
}

for group in "${stages[@]}"; do
  IFS=+ read -r -a members <<<"$group"
  if ((${#members[@]} == 1)); then
    echo
    echo "===== stage $group ====="
    run_stage "$group" show
  else
    echo
    echo "===== stages ${members[*]}, side by side ====="
    for stage in "${members[@]}"; do run_stage "$stage" & done
    wait
    for stage in "${members[@]}"; do
      echo
      echo "===== stage $stage ====="
      cat "$logs/$stage.log"
    done
  fi
  for stage in "${members[@]}"; do report "$stage"; done
done

echo
echo "===== summary ====="
printf '%-16s %6s %9s %8s %8s  %s\n' stage tests failures skipped minutes result
printf '%s\n' "${rows[@]}"
echo "stages: $all_passed passed, $all_skipped skipped, $all_failed failed"
exit "$failed"
