#!/usr/bin/env bash
# The tone decoder's fuzz target run once over its corpus (Fuzz.Corpus):
# a regression input that fails again fails here.
# The fuzzing itself (fuzz/run.sh, a minute or more) is left out of the
# stages: it finds new inputs, not regressions, and wants the processors.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh
bash fuzz/build.sh
ctest --test-dir build/fuzz --output-on-failure -R '^Fuzz\.' "$@"
