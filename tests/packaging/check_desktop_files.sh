#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metainfo as a software centre
# would read them, and checks that the two agree with each other and with the
# package.
#   check_desktop_files.sh DESKTOP_FILE METAINFO_FILE RELEASE
set -euo pipefail
desktop=$1 metainfo=$2 release=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

# desktop-file-validate exits 0 on some errors it calls not yet fatal, so any
# complaint at all counts.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

# --strict fails on warnings and infos too; only pedantic hints may remain.
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli rejected $metainfo"

field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Name)" = "Fretloom Guitar Tuner" ] || fail "desktop Name is '$(field Name)'"
[ "$(field Exec)" = "fretloom-tuner" ] || fail "desktop Exec is '$(field Exec)'"
[ "$(field Terminal)" = "false" ] || fail "desktop Terminal is '$(field Terminal)'"
[ -n "$(field Comment)" ] || fail "desktop entry has no Comment"
for category in Audio Music; do
  [[ ";$(field Categories)" == *";$category;"* ]] || fail "desktop Categories lack $category"
done

# The software centre finds the program through these.
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "metainfo does not launch $(basename "$desktop")"
grep -q "<binary>$(field Exec)</binary>" "$metainfo" || fail "metainfo does not provide the binary $(field Exec)"
grep -q "<release version=\"$release\"" "$metainfo" || fail "metainfo has no release $release"
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file name does not match its id '$id'"
echo "desktop entry and metainfo are valid and agree"
