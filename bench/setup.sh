#!/usr/bin/env bash
# Installs what the benchmarks need on top of scripts/setup.sh's packages.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # the tone-load and click-path benchmarks
  libbenchmark-dev
  # the probes: damage events for first paint, XTEST for clicks, the sound server's client library
  libxdamage-dev libxtst-dev libpulse-dev
  # start-up cross-check, idle wakeups, and finding out why
  hyperfine linux-perf strace procps
)
bash scripts/setup.sh "${packages[@]}"
