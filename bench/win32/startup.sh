#!/usr/bin/env bash
# Start-up to first paint under Wine: "Fretloom Tuner.exe" (x86-64) against
# the minimal Win32 window built the same way, runs interleaved, measured
# from outside through the X server by bench/win32/wine_startup_probe.cpp, in
# a fresh Wine prefix under a private Xvfb and PulseAudio. Also prints the
# programs' sizes.
#   bench/win32/startup.sh [RUNS]      (default 10)
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${1:-}" != "--inside" ]; then
  runs=${1:-10}
  bash bench/setup.sh
  bash scripts/setup-windows.sh
  cmake -S . -B build/windows/x86_64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DFRETLOOM_BUILD_BENCH=ON >/dev/null
  cmake --build build/windows/x86_64 --target fretloom-tuner minimal-window -j2
  cmake -S . -B build/windows/bench-host -DCMAKE_BUILD_TYPE=Release -DFRETLOOM_BUILD_TESTS=OFF \
    -DFRETLOOM_BUILD_BENCH=ON >/dev/null
  cmake --build build/windows/bench-host --target reference-tones -j2
  g++ -std=c++20 -O2 -I. bench/win32/wine_startup_probe.cpp bench/x_probe.cpp -lX11 \
    -o build/windows/bench-host/wine-startup-probe
  # Wine now and then fails to start ("failed to map the shared user data")
  # when the kernel places memory at random; a fixed layout, as the Wine
  # tests use, keeps a run from losing samples to that.
  exec scripts/with-test-services.sh setarch -R bash "$0" --inside "$runs"
fi

runs=$2
work=$(mktemp -d /tmp/fretloom-wine-bench.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
finish() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

"$wine" wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w
folder="$WINEPREFIX/drive_c/Program Files/Fretloom"
mkdir -p "$folder"
tuner="build/windows/x86_64/window/win32/Fretloom Tuner.exe"
minimal=build/windows/x86_64/bench/win32/minimal-window.exe
cp "$tuner" "$folder/"
cp build/windows/bench-host/tools/tones/reference-tones/*.wav "$folder/"
cp "$minimal" "$WINEPREFIX/drive_c/minimal-window.exe"

# The probe starts a program without arguments: one script each that becomes Wine.
printf '#!/bin/sh\nexec %s "C:\\\\Program Files\\\\Fretloom\\\\Fretloom Tuner.exe"\n' "$wine" >"$work/tuner"
printf '#!/bin/sh\nexec %s "C:\\\\minimal-window.exe"\n' "$wine" >"$work/minimal"
chmod +x "$work/tuner" "$work/minimal"
probe=build/windows/bench-host/wine-startup-probe
# A first start of each, unmeasured: Wine's first start in a prefix is slower.
"$probe" 1 warm-tuner "Fretloom Guitar Tuner" "$work/tuner" >/dev/null
"$probe" 1 warm-minimal "Fretloom Minimal Window" "$work/minimal" >/dev/null

echo "Start-up under Wine ($runs runs each, interleaved; milliseconds from start):"
"$probe" "$runs" tuner "Fretloom Guitar Tuner" "$work/tuner" minimal "Fretloom Minimal Window" "$work/minimal" |
  grep -v '^run '
echo "Sizes (bytes):"
stat -c '%s %n' "$tuner" "$minimal"
