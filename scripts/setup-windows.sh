#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its Wine tests need,
# on top of those of scripts/setup.sh. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine's 32-bit part (NSIS's 32-bit installer, the i686 program) is i386.
# setup.sh refreshes the package lists when it finds something missing.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

bash scripts/setup.sh \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  nsis \
  wine wine64 wine32:i386 fonts-wine libpulse0:i386 \
  libxrender1 libxrender1:i386 libxrandr2 libxrandr2:i386 libxi6 libxi6:i386 \
  libxcursor1 libxcursor1:i386 libxfixes3 libxfixes3:i386 libxinerama1 libxinerama1:i386 \
  libxcomposite1 libxcomposite1:i386 \
  python3-pefile
