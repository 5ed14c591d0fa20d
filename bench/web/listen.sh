#!/usr/bin/env bash
# Measures Listen in Debian's Chromium, Firefox ESR and WebKitGTK: real
# recorded notes played into a microphone of the bench's own, read by the
# page's ear and compared with the estimator's own readings; rewrites the
# "Listen in the browser" section of bench/RESULTS.md. The raw figures stay in
# build/web/listen-bench.json.
#   bench/web/listen.sh [ENGINES]   (e.g. chromium,firefox; all three by default)
set -euo pipefail
cd "$(dirname "$0")/../.."

node_modules=$(bash bench/web/setup.sh)
scripts/with-test-services.sh /usr/bin/python3 bench/web/listen_bench.py build/web/dist \
  build/tools/tools/write-recording "$node_modules" ${1:+"$1"} >build/web/listen-bench.json
/usr/bin/python3 - >build/web/listen-versions.json <<'PY'
import json, sys
sys.path.insert(0, "bench/web")
sys.dont_write_bytecode = True
from web_bench import browser_version
print(json.dumps({e: browser_version(e) for e in ("chromium", "firefox", "webkit")}))
PY
/usr/bin/python3 bench/web/listen_report.py build/web/listen-bench.json bench/RESULTS.md build/web/listen-versions.json
cat build/web/listen-bench.json
