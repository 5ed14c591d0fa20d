#!/usr/bin/env bash
# A minute of fuzzing for the tone decoder.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh
exec fuzz/run.sh 60
