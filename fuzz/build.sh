#!/usr/bin/env bash
# Builds the tone decoder's fuzz target and the seed corpus's generator with
# clang in build/fuzz. Its ctest runs the corpus once through the target
# (Fuzz.*); fuzz/run.sh fuzzes on from there.
#   fuzz/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DFRETLOOM_FUZZ=ON -DFRETLOOM_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target tone_loader_fuzz make_seed_corpus
