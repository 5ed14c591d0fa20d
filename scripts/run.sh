#!/usr/bin/env bash
# Sets everything up, builds and installs the tuner with its reference tones,
# then starts it. Needs a graphical session (DISPLAY) and, to be heard, a
# sound server or an ALSA device.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=build/run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFRETLOOM_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
cmake --install "$build"
exec "$(cmake -L -N "$build" | sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p')/bin/fretloom-tuner"
