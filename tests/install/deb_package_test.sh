#!/usr/bin/env bash
# `cpack -G DEB` in the build folder makes a package that lintian passes,
# whose dependencies (computed from the program's libraries) are met here,
# and whose program, unpacked into a fresh root, starts to its window.
# The package is unpacked (dpkg-deb -x) rather than installed, so the test
# changes nothing on the machine; the dependency check stands in for dpkg's.
# Usage: deb_package_test.sh BUILD_DIR BUILT_PROGRAM (the unstripped one, for
# reading a core file should the packaged program crash)
set -euo pipefail
build=$1
built=$2
source "$(dirname "$0")/start_app.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/yarrowby-deb-XXXXXX")
home=""
trap 'rm -rf "$work" ${home:+"$home"}' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "yarrowby-artist_${YB_VERSION}_${arch}.deb" ] || fail "package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = yarrowby-artist ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$YB_VERSION" ] || fail "Version: $(field Version)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
depends=$(field Depends)
# Computed from the linked libraries, and the X11 libraries JUCE opens itself.
for needed in libc6 libstdc++6 libasound2 libcurl4 libfreetype6 libx11-6; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$needed" || fail "Depends lacks $needed: $depends"
done
# Each dependency is met on this machine, where the program also runs.
while read -r group; do
  met=""
  IFS='|' read -ra alternatives <<<"$group"
  for alternative in "${alternatives[@]}"; do
    name=$(awk '{print $1}' <<<"$alternative")
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' && met=1
  done
  [ -n "$met" ] || fail "dependency '$group' is not installed here"
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/yarrowby-artist ./usr/share/applications/app.yarrowby.Artist.desktop \
         ./usr/share/metainfo/app.yarrowby.Artist.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/app.yarrowby.Artist.svg \
         ./usr/share/icons/hicolor/48x48/apps/app.yarrowby.Artist.png \
         ./usr/share/man/man1/yarrowby-artist.1.gz ./usr/share/doc/yarrowby-artist/copyright \
         ./usr/share/doc/yarrowby-artist/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
if grep -Ev '^(d|-)rw[x-]r-[x-]r-[x-] root/root ' <<<"$contents" | grep -q .; then
  fail "files not owned by root or with unusual modes: $(grep -Ev '^(d|-)rw[x-]r-[x-]r-[x-] root/root ' <<<"$contents")"
fi

# lintian: no errors; its warnings, if any, are printed for the record.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then fail "lintian reports errors"; fi

# Unpacked into a fresh root: stripped, every library found, the desktop
# entry valid, and the program starts to its window.
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/yarrowby-artist"
readelf -S "$program" | grep -q '\.debug_info' && fail "the installed program is not stripped"
if ldd "$program" | grep -q 'not found'; then ldd "$program" >&2; fail "a library is missing"; fi
desktop-file-validate "$work/root/usr/share/applications/app.yarrowby.Artist.desktop" || fail "desktop entry"
[ "$(unset DISPLAY; "$program" --version)" = "Yarrowby Artist $YB_VERSION" ] || fail "--version"

home=$(make_home)
start_to_window "$home" "$program" "$built"
echo "package $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, starts to its window"
