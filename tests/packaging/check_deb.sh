#!/usr/bin/env bash
# Builds the Debian package the documented way (a build configured for
# /usr, then `cpack -G DEB`) and checks what it holds, and that a build for
# another prefix is refused one; starts the program of the unpacked package
# (installed_tuner_check, in the test X server).
#   check_deb.sh SOURCE_DIR WORK_DIR RELEASE FONT_FACE FONT_PACKAGE INSTALLED_TUNER_CHECK
set -euo pipefail
source=$1 work=$2 release=$3 face=$4 font_package=$5 check=$6
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$source" -B "$work" -DCMAKE_INSTALL_PREFIX=/usr -DFRETLOOM_BUILD_TESTS=OFF >/dev/null
# At the lowest priority, as scripts/test.sh builds: other stages' tests,
# which judge timing, may run beside it.
nice -n 19 cmake --build "$work" -j2 >/dev/null
rm -f "$work"/fretloom-tuner_*.deb
(cd "$work" && cpack -G DEB >/dev/null)

deb="$work/fretloom-tuner_${release}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(cd "$work" && ls ./*.deb 2>/dev/null)"

info=$(dpkg-deb -I "$deb")
echo "$info"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fretloom-tuner ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$release" ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
has() { grep -qx "$1" <<<"$contents" || fail "the package lacks $1"; }
# The tones' names as make-tones listed them from the string catalogue.
made=$work/tools/tones/reference-tones
mapfile -t tones <"$made/tones.txt"
[ "${#tones[@]}" -eq 6 ] || fail "$made/tones.txt names ${#tones[@]} tones, not six: ${tones[*]}"
for tone in "${tones[@]}"; do has "./usr/share/fretloom-tuner/$tone"; done
packaged_tones=$(grep '^\./usr/share/fretloom-tuner/.' <<<"$contents" | sort)
[ "$packaged_tones" = "$(printf './usr/share/fretloom-tuner/%s\n' "${tones[@]}" | sort)" ] ||
  fail "the tone folder holds $(tr '\n' ' ' <<<"$packaged_tones")"
has ./usr/share/applications/fretloom-tuner.desktop
has ./usr/share/metainfo/org.fretloom.Tuner.metainfo.xml
if grep -qv '^\./usr/' <<<"$contents"; then
  fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents")"
fi

has ./usr/bin/fretloom-tuner
has "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/fretloom-tuner/fretloom-sound.so"
depends=$(field Depends)
# Found by dpkg-shlibdeps from the program's libraries, and the plugin Qt loads.
for package in libsndfile1 libpulse0 libasound2 libqt6widgets6 qt6-qpa-plugins "$font_package"; do
  [[ "$depends" == *"$package"* ]] || fail "Depends lacks $package: '$depends'"
done
# The font package named is the one that brings the face the window asks for.
face_file=$(fc-match -f '%{file}' "$face:style=Regular")
[ "$(fc-match -f '%{family[0]}' "$face:style=Regular")" = "$face" ] || fail "no font of the face '$face' is installed"
owner=$(dpkg -S "$(readlink -f "$face_file")" 2>/dev/null | cut -d: -f1)
[ "$owner" = "$font_package" ] || fail "'$face' ($face_file) comes from '$owner', not $font_package"
# Wayland sessions run it natively with Qt's Wayland plugin, which no
# library check finds either.
[[ "$(field Recommends)" == *qt6-wayland* ]] || fail "Recommends lacks qt6-wayland: '$(field Recommends)'"

# What the package unpacks is what the build made.
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/fretloom-deb.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for tone in "${tones[@]}"; do
  cmp -s "$unpacked/usr/share/fretloom-tuner/$tone" "$made/$tone" ||
    fail "the packaged $tone is not the one the build made"
done
echo "$(basename "$deb") holds: $(tr '\n' ' ' <<<"$contents")"

# The packaged program runs from the unpacked tree, with the packaged sound library.
"$check" "$unpacked/usr/bin/fretloom-tuner" \
  "$unpacked/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/fretloom-tuner/fretloom-sound.so" ||
  fail "the packaged program did not run"

# A build for any other prefix is refused a package: its program would look
# for tones the package puts elsewhere, or outside /usr. Refused before
# anything is built, so configuring is enough.
cmake -S "$source" -B "$work-local" -DCMAKE_INSTALL_PREFIX=/usr/local -DFRETLOOM_BUILD_TESTS=OFF >/dev/null
rm -f "$work-local"/*.deb
if (cd "$work-local" && cpack -G DEB >/dev/null 2>&1); then
  fail "cpack made a package from a build for /usr/local"
fi
! ls "$work-local"/*.deb >/dev/null 2>&1 || fail "a package for /usr/local was left behind"
