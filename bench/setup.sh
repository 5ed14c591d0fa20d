#!/usr/bin/env bash
# Installs what the benchmarks need on top of scripts/setup.sh's packages.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

packages=(
  # the tone-load and click-path benchmarks
  libbenchmark-dev
  # the probes: damage events for first paint, XTEST for clicks, the sound server's client library
  libxdamage-dev libxtst-dev libpulse-dev
  # start-up cross-check, idle wakeups, and finding out why
  hyperfine linux-perf strace procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
