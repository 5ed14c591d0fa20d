#!/usr/bin/env bash
# Builds the tone decoder's fuzz target with clang in build/fuzz
# (fuzz/build.sh) and runs it for SECONDS (default 60) on a scratch copy of
# fuzz/corpus, so the run's new inputs never land in the repository.
# Crashes, leaks, timeouts and out-of-memory inputs are written to
# build/fuzz/findings and fail the run.
#   fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build/fuzz
bash fuzz/build.sh

# ASan's quarantine of freed memory (256 MB by default) alone comes near the
# RSS limit, which is there to catch the decoder; a smaller one still catches
# use after free of anything the decoder frees within an input.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=64"

scratch=$(mktemp -d /tmp/fretloom-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp -r fuzz/corpus "$scratch/corpus"
mkdir -p "$build/findings"
# The corpus alone first, so a regression input that fails again is named plainly.
"$build/fuzz/tone_loader_fuzz" -runs=0 -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10 fuzz/corpus
"$build/fuzz/tone_loader_fuzz" "$scratch/corpus" \
  -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10 -max_len=65536 \
  -artifact_prefix="$PWD/$build/findings/" -print_final_stats=1 "$@"
