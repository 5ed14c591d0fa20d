#!/usr/bin/env bash
# Builds the browser tuner (scripts/build-web.sh) and tests the site in
# Debian's Chromium, Firefox ESR and WebKitGTK under a private X server and
# sound server: the buttons seen and heard, the keyboard, missing and broken
# tones, failing audio, the phone layout with touch, offline after one visit,
# updates, axe-core; and Lighthouse in Chromium.
#   scripts/test-web.sh [CTEST-ARGS]
set -euo pipefail
cd "$(dirname "$0")/.."

# scripts/test.sh builds the site in its build lane (FRETLOOM_BUILD_ONLY),
# and then the stage only tests it (FRETLOOM_BUILT).
[ -n "${FRETLOOM_BUILT:-}" ] || bash scripts/build-web.sh
# The test tools from npm, in the build lane as well: 23 s off the stage.
node_modules=$(bash scripts/install-web-tools.sh)
[ -z "${FRETLOOM_BUILD_ONLY:-}" ] || exit 0
# Chromium with its WebDriver; Firefox, which puppeteer-core drives over
# WebDriver BiDi; WebKitGTK's WebDriver and MiniBrowser, with GStreamer's
# PulseAudio sink for its sound.
bash scripts/setup.sh chromium chromium-driver firefox-esr webkit2gtk-driver gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-pulseaudio python3-selenium python3-numpy python3-pil python3-fonttools

cmake build/web/wasm -DFRETLOOM_WEB_NODE_MODULES="$node_modules" >/dev/null
# Three at a time: each test plays to a sink of its own, and mostly waits
# on what it hears.
scripts/with-test-services.sh ctest --test-dir build/web/wasm --output-on-failure --parallel 3 "$@"
