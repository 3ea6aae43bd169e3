#!/usr/bin/env bash
# The built program started as a new user with an old settings file: it opens
# its window, moves the settings to the config folder, puts the takes in the
# music folder that user-dirs.dirs names, prints none of libjack's lines with
# no JACK server running, and answers --help and --version without a display.
# Usage: app_start_test.sh PROGRAM
set -euo pipefail
program=$1
source "$(dirname "$0")/start_app.sh"

home=$(make_home)
trap 'rm -rf "$home"' EXIT

mkdir -m 700 "$home/Yarrowby"
cat > "$home/Yarrowby/Yarrowby Artist.settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="artistName" val="Mara from before"/>
  <VALUE name="installId" val="0123456789abcdef0123456789abcdef"/>
</PROPERTIES>
SETTINGS

start_to_window "$home" "$program"

# libjack, looking for a server, writes lines such as "Cannot connect to
# server socket", "jack server is not running or cannot be started" and
# "JackShmReadWritePtr::~JackShmReadWritePtr - Init not done".
if grep -Eiq 'jack|server socket|server request channel' "$home/stderr"; then
  echo "libjack wrote to the terminal:" >&2
  cat "$home/stderr" >&2
  fail "libjack's probing reached stderr"
fi

moved="$home/.config/Yarrowby/Yarrowby Artist.settings"
[ -f "$moved" ] || fail "the settings were not moved to $moved"
grep -q 'Mara from before' "$moved" || fail "the moved settings lost the artist's name"
grep -q '0123456789abcdef0123456789abcdef' "$moved" || fail "the moved settings lost the install id"
[ "$(stat -c %a "$moved")" = 600 ] || fail "the settings file is $(stat -c %a "$moved"), not 600"
[ "$(stat -c %a "$(dirname "$moved")")" = 700 ] || fail "the settings folder is not 700"
[ ! -e "$home/Yarrowby" ] || fail "the old settings folder is still there"

# --help names the places it uses, and needs no display.
help=$(unset DISPLAY; run_in_home "$home" timeout 10 "$program" --help) || fail "--help did not exit 0"
grep -qxF "Takes:    $home/Musique/Yarrowby/My Takes" <<<"$help" || fail "takes not under XDG_MUSIC_DIR: $help"
grep -qxF "Settings: $moved" <<<"$help" || fail "settings not in the config folder: $help"
version=$(unset DISPLAY; run_in_home "$home" timeout 10 "$program" --version) || fail "--version did not exit 0"
[ "$version" = "Yarrowby Artist $YB_VERSION" ] || fail "--version printed '$version'"

echo "app start: window, settings moved, takes in the music folder, libjack quiet"
