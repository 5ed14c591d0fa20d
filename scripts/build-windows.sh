#!/usr/bin/env bash
# Builds the Windows tuner from this tree on Debian: "Fretloom Tuner.exe" for
# x86-64 and for i686 with MinGW-w64, the reference tones with the host's
# make-tones, and the installers with NSIS. Everything lands in
# build/windows/dist:
#   x86_64/Fretloom Tuner.exe, i686/Fretloom Tuner.exe,
#   fretloom-tuner-1.00-setup.exe (32-bit, i686 program, any Windows),
#   fretloom-tuner-1.00-x64-setup.exe (64-bit, x86-64 program).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-windows.sh
build=build/windows
dist=$build/dist
mkdir -p "$dist"

# The tones: made on the host, the same files as the Linux build installs.
cmake -S . -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DFRETLOOM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/host" --target reference-tones -j2
tones=$build/host/tools/tones/reference-tones

for arch in x86_64 i686; do
  cmake -S . -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/$arch" -j2
  mkdir -p "$dist/$arch"
  cp "$build/$arch/window/win32/Fretloom Tuner.exe" "$dist/$arch/"
done

makensis -V2 -DARCH=x86 -DPROGRAM="$PWD/$dist/i686/Fretloom Tuner.exe" -DTONES="$PWD/$tones" \
  -DOUTFILE="$PWD/$dist/fretloom-tuner-1.00-setup.exe" packaging/windows/fretloom-tuner.nsi
makensis -V2 -DARCH=amd64 -DPROGRAM="$PWD/$dist/x86_64/Fretloom Tuner.exe" -DTONES="$PWD/$tones" \
  -DOUTFILE="$PWD/$dist/fretloom-tuner-1.00-x64-setup.exe" packaging/windows/fretloom-tuner.nsi

echo "Windows build in $dist:"
ls -l "$dist" "$dist"/x86_64 "$dist"/i686
