#!/usr/bin/env bash
# A tone on a busy machine, as bench/run.sh measures it; runs under
# scripts/with-test-services.sh. The sound server gets real-time priority (as
# a desktop's rtkit gives it), six busy loops take both cores at normal
# priority (a build, say), and each string's 4-second tone is played, by the
# tuner (clicked through the X server) and by paplay, and recorded, at the
# server's priority too, from the null sink's monitor. bench/gaps.py then
# finds every stretch missing from a tone.
#   bench/gaps.sh BUILD_DIR TONE_DIR RAW_DIR [RUNS]
set -euo pipefail
build=$1
tones=$2
raw=$3
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$raw"
files=(E3 B2 G2 D A E)

"$build/bench/make-bench-tones" "$tones" 4 >/dev/null
for pid in $(cat "$FRETLOOM_TEST_PULSE_PIDFILE"); do chrt -a -f -p 20 "$pid"; done

busy=()
recorder=""
tuner=""
finish() {
  kill ${busy[@]+"${busy[@]}"} $recorder $tuner 2>/dev/null || true
  wait 2>/dev/null || true
}
trap finish EXIT
for _ in 1 2 3 4 5 6; do
  sh -c 'while :; do :; done' &
  busy+=($!)
done

record() {
  # At the server's priority: a recorder starved by the busy loops loses
  # what it hears, and on PipeWire that shows as stretches missing from
  # every player's tone alike.
  chrt -f 20 parec --device=@DEFAULT_MONITOR@ --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10 >"$1" &
  recorder=$!
  sleep 0.5
}
stop_recording() {
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  recorder=""
}

for run in $(seq "$runs"); do
  echo "== run $run: the tuner"
  "$build/window/fretloom-tuner" &
  tuner=$!
  window=$(xdotool search --sync --pid "$tuner" --name "Fretloom Guitar Tuner" | head -n1)
  sleep 1
  record "$raw/tuner-$run.raw"
  for n in 1 2 3 4 5 6; do
    # The middle of string n's button, from the layout (twips / 15).
    xdotool mousemove --window "$window" 68 $((40 + 48 * (n - 1))) click 1
    sleep 5
  done
  stop_recording
  kill "$tuner"
  wait "$tuner" 2>/dev/null || true
  tuner=""

  echo "== run $run: paplay"
  record "$raw/paplay-$run.raw"
  for f in "${files[@]}"; do
    paplay "$tones/$f.wav"
    sleep 0.5
  done
  stop_recording
done

python3 "$here/gaps.py" "$raw" | tee "$raw/gaps.txt"
