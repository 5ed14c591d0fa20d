#!/usr/bin/env bash
# Builds the browser tuner (scripts/build-web.sh) and tests the site in
# Debian's Chromium under a private X server and sound server: the buttons
# seen and heard, the keyboard, missing and broken tones, the phone layout
# with touch, offline after one visit, axe-core and Lighthouse.
#   scripts/test-web.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-web.sh
bash scripts/setup.sh chromium chromium-driver python3-selenium python3-numpy python3-pil python3-fonttools

node_modules=$(bash scripts/install-web-tools.sh)
cmake build/web/wasm -DFRETLOOM_WEB_NODE_MODULES="$node_modules" >/dev/null
scripts/with-test-services.sh ctest --test-dir build/web/wasm --output-on-failure "$@"
