#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and checks everything lands where the
# program and the desktop look for it; then starts the installed program
# there (installed_tuner_check, in the test X server).
#   check_install.sh BUILD_DIR TONE_DIR DATA_DIR BIN_DIR LIB_DIR TONE_LIST INSTALLED_TUNER_CHECK
# TONE_LIST is the tones.txt that make-tones writes beside the tones.
set -euo pipefail
build=$1 tone_dir=$2 data_dir=$3 bin_dir=$4 lib_dir=$5 tone_list=$6 check=$7
fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/fretloom-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Install what is built; bring it up to date first, as `make install` would.
cmake --build "$build" -j2 --target reference-tones fretloom-tuner >/dev/null
DESTDIR="$stage" cmake --install "$build" >/dev/null

mapfile -t tones <"$tone_list"
[ "${#tones[@]}" -eq 6 ] || fail "$tone_list names ${#tones[@]} tones, not six: ${tones[*]}"
for tone in "${tones[@]}"; do
  file="$stage$tone_dir/$tone"
  [ -f "$file" ] || fail "$tone is not in $tone_dir"
  type=$(file -b "$file")
  [[ "$type" == *"WAVE audio"*"16 bit, mono 44100 Hz"* ]] || fail "$tone is '$type'"
done
# The six and nothing else: not the list, not a file the list left out.
installed=$(cd "$stage$tone_dir" && find . -mindepth 1 -printf '%P\n' | sort)
[ "$installed" = "$(printf '%s\n' "${tones[@]}" | sort)" ] ||
  fail "$tone_dir holds $(tr '\n' ' ' <<<"$installed")"
[ -f "$stage$data_dir/applications/fretloom-tuner.desktop" ] || fail "no desktop entry in $data_dir/applications"
[ -f "$stage$data_dir/metainfo/org.fretloom.Tuner.metainfo.xml" ] || fail "no metainfo in $data_dir/metainfo"

program="$stage$bin_dir/fretloom-tuner"
[ -x "$program" ] || fail "fretloom-tuner is not installed in $bin_dir"
# The folder the tones went to is the one built into the program.
grep -qaF "$tone_dir" "$program" || fail "the program does not look in $tone_dir"
# The sound library the program loads on its first tone.
[ -f "$stage$lib_dir/fretloom-tuner/fretloom-sound.so" ] || fail "no sound library in $lib_dir/fretloom-tuner"
echo "installed into $stage: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"

# The installed program runs, from its install, with its own sound library.
"$check" "$program" "$stage$lib_dir/fretloom-tuner/fretloom-sound.so" || fail "the installed program did not run"
