#!/usr/bin/env bash
# Measures the browser tuner (scripts/build-web.sh's site) in Debian's
# Chromium, Firefox ESR and WebKitGTK against a bare floor page, under a
# private X server and PulseAudio with a null sink, times the first press of
# every button on a fresh visit with the real tones, scores it with
# Lighthouse's Performance, and
# rewrites the "In the browser" section of bench/RESULTS.md. Raw figures
# stay in build/web/bench.json and build/web/first-press.json.
#   bench/web/run.sh [CLICKS-PER-PAGE]
set -euo pipefail
cd "$(dirname "$0")/../.."

node_modules=$(bash bench/web/setup.sh)
scripts/with-test-services.sh /usr/bin/python3 bench/web/web_bench.py build/web/dist "${1:-10}" \
  "$node_modules/.bin/lighthouse" "$node_modules" >build/web/bench.json
scripts/with-test-services.sh /usr/bin/python3 bench/web/first_press.py build/web/dist 1 4 >build/web/first-press.json
/usr/bin/python3 bench/web/report.py build/web/bench.json build/web/first-press.json bench/RESULTS.md
cat build/web/bench.json build/web/first-press.json
