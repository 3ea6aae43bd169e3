#!/usr/bin/env bash
# `cmake --install` into a fresh prefix lays out what a Linux desktop looks
# for, and each file passes its format's own validator.
# Usage: installed_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/start_app.sh"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/yarrowby-prefix-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=app.yarrowby.Artist
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
for f in bin/yarrowby-artist "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$id.svg" share/man/man1/yarrowby-artist.1.gz \
         share/doc/yarrowby-artist/copyright; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/yarrowby-artist" ] || fail "the command is not executable"

desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli refused the metainfo"

# The entry starts the installed command, shows the installed icon and sits
# in the menus' audio and recording sections.
value() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(value Exec)" = yarrowby-artist ] || fail "Exec is '$(value Exec)'"
[ "$(value Icon)" = "$id" ] || fail "Icon is '$(value Icon)'"
for c in Audio AudioVideo Recorder; do
  tr ';' '\n' <<<"$(value Categories)" | grep -qx "$c" || fail "category $c missing"
done
# The window's class, which ties the running window to this entry.
[ "$(value StartupWMClass)" = "Yarrowby Artist" ] || fail "StartupWMClass is '$(value StartupWMClass)'"

# The metainfo names the entry and this release, and shows screens that the
# screen tests draw (tests/ui/ArtistViewScreensTest.cpp).
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
grep -q "<release version=\"$YB_VERSION\"" "$metainfo" || fail "release $YB_VERSION missing"
shots=$(grep -o '[a-z-]*-[0-9]*x[0-9]*\.png' "$metainfo")
[ -n "$shots" ] || fail "no screenshots"
for shot in $shots; do
  grep -q "\"${shot%%-*}\"" "$YB_SOURCE/tests/ui/ArtistViewScreensTest.cpp" || fail "$shot is no screen the tests draw"
done

# Every fixed-size icon is the size its folder says.
for png in "$prefix"/share/icons/hicolor/*x*/apps/$id.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  [ "$(identify -format '%wx%h' "$png")" = "$size" ] || fail "$png is not $size"
done
[ -e "$prefix/share/icons/hicolor/48x48/apps/$id.png" ] || fail "no 48x48 icon, the size menus fall back to"

echo "installed tree under $prefix:"
(cd "$prefix" && find . -type f | sort)
