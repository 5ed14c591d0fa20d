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

# axe-core and Lighthouse at the versions the lock file pins, in the build
# tree, with the machine's Node.js and npm (Debian's where it has none).
command -v npm >/dev/null || bash scripts/setup.sh nodejs npm
node_dir=build/web/node
mkdir -p "$node_dir"
cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
if ! cmp -s tests/web/package-lock.json "$node_dir/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$node_dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  cp tests/web/package-lock.json "$node_dir/node_modules/.package-lock.json.installed"
fi

cmake build/web/wasm -DFRETLOOM_WEB_NODE_MODULES="$PWD/$node_dir/node_modules" >/dev/null
scripts/with-test-services.sh ctest --test-dir build/web/wasm --output-on-failure "$@"
