#!/usr/bin/env bash
# Builds the Windows tuner from this tree on Debian: "Fretloom Tuner.exe" for
# x86-64 and for i686 with MinGW-w64, the reference tones with the host's
# make-tones, and the installers with NSIS. Everything lands in
# build/windows/dist:
#   x86_64/Fretloom Tuner.exe, i686/Fretloom Tuner.exe,
#   fretloom-tuner-VERSION-setup.exe (32-bit, i686 program, any Windows),
#   fretloom-tuner-VERSION-x64-setup.exe (64-bit, x86-64 program),
# VERSION being the project's, as in its top CMakeLists.txt ("1.00").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-windows.sh
build=build/windows
dist=$build/dist
mkdir -p "$dist"

# The tones: made on the host, the same files as the Linux build installs.
tones=$(bash scripts/build-tools.sh)
# The installers take the tones' names from the list make-tones wrote, as an
# NSIS macro: TheTones DO FOLDER inserts DO for each, its name after FOLDER.
tone_list=$build/tones.nsh
{
  echo "; Made by scripts/build-windows.sh from $tones/tones.txt."
  echo '!macro TheTones DO FOLDER'
  while IFS= read -r tone; do
    echo "  !insertmacro \${DO} \"\${FOLDER}$tone\""
  done <"$tones/tones.txt"
  echo '!macroend'
} >"$tone_list"

for arch in x86_64 i686; do
  cmake -S . -B "$build/$arch" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/$arch" -j2
  mkdir -p "$dist/$arch"
  cp "$build/$arch/window/win32/Fretloom Tuner.exe" "$dist/$arch/"
done

# The version is the project's, as the host build's configuration worked it out.
release=$(sed -n 's/^FRETLOOM_RELEASE:INTERNAL=//p' build/tools/CMakeCache.txt)
file_version=$(sed -n 's/^FRETLOOM_FILE_VERSION:INTERNAL=//p' build/tools/CMakeCache.txt)
[ -n "$release" ] && [ -n "$file_version" ] || { echo "no version in build/tools/CMakeCache.txt" >&2; exit 1; }
rm -f "$dist"/fretloom-tuner-*-setup.exe
for installer in "x86 i686 setup" "amd64 x86_64 x64-setup"; do
  read -r nsis_arch arch suffix <<<"$installer"
  makensis -V2 -DARCH="$nsis_arch" -DVERSION="$release" -DFILE_VERSION="$file_version" \
    -DPROGRAM="$PWD/$dist/$arch/Fretloom Tuner.exe" -DTONES="$tones" -DTONE_LIST="$PWD/$tone_list" \
    -DOUTFILE="$PWD/$dist/fretloom-tuner-$release-$suffix.exe" packaging/windows/fretloom-tuner.nsi
done

echo "Windows build in $dist:"
ls -l "$dist" "$dist"/x86_64 "$dist"/i686
