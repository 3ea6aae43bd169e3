# Sourced by the install tests: starting the program as a new user would, in
# a private home, and waiting for its window.

# A home with a desktop's user-dirs.dirs that names a music folder other
# than ~/Music; prints its path.
make_home() {
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/yarrowby-home-XXXXXX")
  mkdir -p "$home/.config"
  cat > "$home/.config/user-dirs.dirs" <<'DIRS'
# This file is written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_MUSIC_DIR="$HOME/Musique"
DIRS
  echo "$home"
}

# run_in_home HOME COMMAND...: runs (execs) the command with that home and
# no JACK server to find (a server name nobody uses), holding the audio
# tests' shared lock so that no test's private JACK server comes or goes
# under its look.
run_in_home() {
  local home=$1
  shift
  exec 9>>/tmp/yarrowby-audio-tests.lock
  flock -s 9
  exec env -u XDG_CONFIG_HOME HOME="$home" JACK_DEFAULT_SERVER="yb-none-$$-$RANDOM" "$@"
}

# start_to_window HOME PROGRAM [SYMBOLS]: starts the program, waits up to
# 30 s for its window, lets it run a moment longer (the device scan is done
# by then), closes it and leaves its stderr in HOME/stderr. Fails when no
# window shows; when the program crashed, prints the stack of each thread
# from its core file (read with SYMBOLS, the unstripped program, if given).
start_to_window() {
  local home=$1 program=$2 symbols=${3:-$2} pid found=""
  # The subshell becomes the program, so $! is its process id, which JUCE
  # puts on its window: another test's window of the same name is not taken
  # for this one. It runs in the home, where a crash leaves its core.
  (ulimit -c unlimited 2>/dev/null || true; cd "$home"; run_in_home "$home" "$program") \
    >"$home/stdout" 2>"$home/stderr" &
  pid=$!
  for _ in $(seq 300); do
    if xdotool search --pid "$pid" --name '^Yarrowby Artist$' >/dev/null 2>&1; then found=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$found" ]; then
    echo "no window appeared; stderr:" >&2
    cat "$home/stderr" >&2
    local core
    for core in "$home"/core*; do
      [ -f "$core" ] && command -v gdb >/dev/null &&
        gdb -q -batch -ex "thread apply all bt 30" "$symbols" "$core" >&2 2>&1
    done
    return 1
  fi
}

fail() { echo "FAIL: $*" >&2; exit 1; }
