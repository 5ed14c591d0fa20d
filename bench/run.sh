#!/usr/bin/env bash
# Builds a Release tree in build/bench, measures the tuner against its peers
# under a private X server with PulseAudio, then PipeWire, each with a null
# sink, and rewrites bench/RESULTS.md from what it measured: start-up, click to
# sound, idle cost, and each tone on a busy machine. Takes about twelve minutes.
#   bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash bench/setup.sh

build=build/bench
tones="$PWD/$build/bench-tones"
raw="$PWD/$build/results"
# The tuner plays from this folder, which the run fills with its own tones.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRETLOOM_BUILD_TESTS=OFF \
  -DFRETLOOM_BUILD_BENCH=ON -DFRETLOOM_TONE_DIR="$tones"
# Two cores at most, whatever nproc says: the machine is shared.
cmake --build "$build" -j2 --target bench

rm -rf "$tones" "$raw"
mkdir -p "$raw"
# Click tones are short, so that each click can start from an idle device.
"$build/bench/make-bench-tones" "$tones" 0.5

scripts/with-test-services.sh bash bench/measure.sh "$build" "$raw/pulseaudio" all
FRETLOOM_TEST_SOUND=pipewire scripts/with-test-services.sh bash bench/measure.sh "$build" "$raw/pipewire" session
# Last: they make the tones 4 s long, and load the machine.
scripts/with-test-services.sh bash bench/gaps.sh "$build" "$tones" "$raw/pulseaudio/gaps"
FRETLOOM_TEST_SOUND=pipewire scripts/with-test-services.sh bash bench/gaps.sh "$build" "$tones" "$raw/pipewire/gaps"
# The browser's section (bench/web/run.sh) is kept as it stands.
python3 bench/report.py "$raw" > "$raw/RESULTS.md"
mv "$raw/RESULTS.md" bench/RESULTS.md
echo "wrote bench/RESULTS.md"
