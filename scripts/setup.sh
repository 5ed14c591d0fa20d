#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the tuner
# need, and any further packages named as arguments.
# Safe to run again: apt-get skips what is already there.
#   scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(
  "$@"
  # build
  build-essential cmake pkg-config
  qt6-base-dev libpulse-dev libasound2-dev libsndfile1-dev libgtest-dev
  # run: the X platform plugin, a metric-close stand-in for the classic dialog font
  qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core
  # test: the real sound servers (PulseAudio; PipeWire with its session manager
  # and PulseAudio front-end), a real X server, a way to click, accessibility,
  # and dbus-launch, which a program with no session bus could be made to start
  pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber
  xvfb xdotool x11-utils dbus-x11
  # test on Wayland: a compositor that runs headless, Qt's Wayland plugin
  weston qt6-wayland
  at-spi2-core dbus-daemon dbus-bin python3 python3-gi python3-pyatspi gir1.2-atspi-2.0
  # install and package: the desktop entry and metainfo validators, a file
  # type check, and dpkg-shlibdeps for cpack's .deb
  desktop-file-utils appstream file dpkg-dev fontconfig
  # the listener's tests and benchmark: recorded guitar notes (freepats'
  # patches, sonic-pi's clips), aubio's tracker to compare with, sox
  freepats sonic-pi-samples aubio-tools sox
  # fuzz the tone decoder: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  # Stages set up beside each other: wait for another's install to end
  # rather than fail on its lock.
  apt-get -o DPkg::Lock::Timeout=900 update
  apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
