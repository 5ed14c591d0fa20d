#!/usr/bin/env bash
# The measurements of bench/run.sh; runs under scripts/with-test-services.sh.
#   bench/measure.sh BUILD_DIR RAW_DIR [all|session]
# "session" measures only what depends on the sound server: the session with
# the tuner and the bare clients beside it.
set -euo pipefail
build=$1
raw=$2
what=${3:-all}
mkdir -p "$raw"
tuner="$build/window/fretloom-tuner"
floor="$build/bench/floor-window"
title="Fretloom Guitar Tuner"
floor_title="Fretloom Floor Window"

{
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "nproc=$(nproc)"
  echo "cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "kernel=$(uname -r)"
  echo "qt=$(dpkg-query -W -f='${Version}' libqt6widgets6 2>/dev/null || true)"
  echo "libpulse=$(dpkg-query -W -f='${Version}\n' libpulse0 2>/dev/null | head -n1 || true)"
  echo "pulseaudio=$(dpkg-query -W -f='${Version}' pulseaudio 2>/dev/null || true)"
  echo "pipewire=$(dpkg-query -W -f='${Version}' pipewire 2>/dev/null || true)"
  echo "wireplumber=$(dpkg-query -W -f='${Version}' wireplumber 2>/dev/null || true)"
  echo "sound=${FRETLOOM_TEST_SOUND:-pulseaudio}"
  echo "load_before=$(cut -d' ' -f1-3 /proc/loadavg)"
} > "$raw/machine.txt"

if [ "$what" = all ]; then
echo "== start-up to first paint and memory: tuner and floor window, interleaved"
"$build/bench/startup-probe" 25 500 \
  floor "$floor_title" "$floor" \
  floor_sound "$floor_title" "$build/bench/floor-window-sound-libraries" \
  tuner "$title" "$tuner" | tee "$raw/startup.txt" | grep -v '^run '

echo "== the same, timed by hyperfine around one probe run each"
hyperfine -N --warmup 2 --runs 20 --export-json "$raw/hyperfine.json" \
  -n floor "$build/bench/startup-probe --once '$floor_title' $floor" \
  -n tuner "$build/bench/startup-probe --once '$title' $tuner" >/dev/null
fi

echo "== a session with the tuner on ${FRETLOOM_TEST_SOUND:-pulseaudio}: idle, clicks, idle"
"$build/bench/tuner-session" "$tuner" "$title" 50 0.5 10 "$raw/clicks.txt" "$build/bench/bare-client" \
  | tee "$raw/session.txt"

if [ "$what" = all ]; then

echo "== tone load"
"$build/bench/tone_load_bench" --benchmark_out="$raw/tone_load.json" --benchmark_out_format=json \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== the click path on the window's thread"
"$build/bench/click_path_bench" --benchmark_out="$raw/click_path.json" --benchmark_out_format=json

fi

echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$raw/machine.txt"
