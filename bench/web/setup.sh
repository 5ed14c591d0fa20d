#!/usr/bin/env bash
# What the browser benchmarks need: the built site, the three engines and
# their drivers, and the node tools. Prints the node tools' folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/build-web.sh >/dev/null
bash scripts/setup.sh chromium chromium-driver firefox-esr webkit2gtk-driver gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-pulseaudio python3-selenium python3-numpy python3-pil >&2
bash scripts/install-web-tools.sh
