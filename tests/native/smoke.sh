#!/usr/bin/env bash
# Native smoke test: runs the real desktop program on an empty app data folder under an X
# server, the way a person would meet it: the log lines, the window and the rendered web UI,
# then closes the window and expects a clean exit. A second run starts on a key file that
# cannot be read and expects the in-memory fallback, still with a working window.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" smoke.sh <vorn> <vorn-xprobe>
set -uo pipefail
vorn=${1:?usage: smoke.sh <vorn> <vorn-xprobe>}
probe=${2:?usage: smoke.sh <vorn> <vorn-xprobe>}

# Light-mode page background of the web UI.
readonly UI_BACKGROUND=f5f6f7
failures=0
pid=

fail() {
  echo "FAIL [$scenario]: $*"
  echo "--- standard error of vorn:"
  cat "$work/stderr"
  echo "---"
  failures=$((failures + 1))
}

# Waits up to $2 seconds for the fixed string $1 as a whole line of vorn's standard error.
wait_line() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -qxF -- "$1" "$work/stderr" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qxF -- "$1" "$work/stderr"
}

# Waits up to $1 seconds for vorn to end; sets exit_status to its status, or "running".
wait_exit() {
  exit_status=running
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      exit_status=$?
      return
    fi
    sleep 0.1
  done
}

# Starts vorn with a fresh HOME and data folder; $1 prepares the folder before the start.
start_vorn() {
  work=$(mktemp -d)
  export HOME="$work/home" XDG_DATA_HOME="$work/data"
  mkdir -p "$HOME" "$XDG_DATA_HOME"
  "$1" "$XDG_DATA_HOME/pub.vorn.client"
  "$vorn" 2>"$work/stderr" &
  pid=$!
}

stop_vorn() {
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}

# The window appears at its size and the web UI draws into it ($1: "background" for the
# page's background colour, "anything" when the page may look different).
check_window_rendered() {
  local size
  size=$("$probe" wait-window vorn 30) || { fail "no window titled \"vorn\""; return; }
  [ "$size" = 800x600 ] || fail "window is $size, expected 800x600"
  if [ "$1" = background ]; then
    "$probe" wait-colour vorn "$UI_BACKGROUND" 0.5 30 >/dev/null ||
      fail "the web UI was not rendered (background #$UI_BACKGROUND missing)"
  else
    "$probe" wait-detail vorn 30 || fail "nothing was drawn in the window"
  fi
}

# Closing the window ends the program with status 0, although a tray icon exists.
check_close_ends_program() {
  "$probe" close vorn || { fail "could not ask the window to close"; return; }
  wait_exit 15
  [ "$exit_status" = 0 ] || fail "after closing the window: exit status $exit_status, expected 0"
}

no_preparation() { :; }

unreadable_key() {
  mkdir -p "$1"
  printf '\xff\xfe not text' >"$1/vorn.key"
}

scenario="first start on an empty folder"
start_vorn no_preparation
wait_line "[vorn] setup: db ok" 30 || fail "no \"[vorn] setup: db ok\" line"
expected=$'[vorn] run() start\n[vorn] setup: init db\n[vorn] setup: db ok'
[ "$(grep '^\[vorn\] ' "$work/stderr" | head -3)" = "$expected" ] ||
  fail "log lines not in start-up order"
grep -q 'fallback to in-memory' "$work/stderr" && fail "unexpected store fallback"
[ -f "$XDG_DATA_HOME/pub.vorn.client/vorn.key" ] || fail "no key file in the app data folder"
check_window_rendered background
check_close_ends_program
stop_vorn

scenario="unreadable key file"
start_vorn unreadable_key
wait_line "[vorn] setup: db ok" 30 || fail "no \"[vorn] setup: db ok\" line after the fallback"
grep -q '^\[vorn\] db init failed, fallback to in-memory: ' "$work/stderr" ||
  fail "no fallback log line"
# The web UI shows the store's failure instead of its start screen.
check_window_rendered anything
check_close_ends_program
stop_vorn

# The window's size is kept between starts; a damaged or off-screen record of it is not used.
scenario="window size kept between starts"
start_vorn no_preparation
placement="$XDG_DATA_HOME/pub.vorn.client/window.json"
if "$probe" wait-window vorn 30 >/dev/null; then
  "$probe" resize vorn 1000 700 || fail "could not resize the window"
  for _ in $(seq 1 50); do
    grep -q '"width":1000,"height":700' "$placement" 2>/dev/null && break
    sleep 0.1
  done
  check_close_ends_program
  grep -q '"width":1000,"height":700' "$placement" || fail "the new size was not kept: $(cat "$placement" 2>&1)"
  "$vorn" 2>"$work/stderr" &
  pid=$!
  size=$("$probe" wait-window vorn 30) || fail "no window on the second start"
  [ "$size" = 1000x700 ] || fail "the second start's window is $size, expected the kept 1000x700"
  check_close_ends_program
  for damaged in '{"width":1000,"height":' '{"width":1000,"height":700,"x":99999,"y":99999}' '{"width":3,"height":3}'; do
    printf '%s' "$damaged" >"$placement"
    "$vorn" 2>"$work/stderr" &
    pid=$!
    size=$("$probe" wait-window vorn 30) || fail "no window with the kept placement $damaged"
    geometry=$("$probe" geometry vorn)
    case "$damaged" in
      '{"width":1000,"height":') [ "$size" = 800x600 ] || fail "unreadable placement: window is $size, expected 800x600" ;;
      '{"width":3,"height":3}') [ "$size" = 480x360 ] || fail "tiny placement: window is $size, expected the smallest usable 480x360" ;;
      *) [[ $geometry =~ ^1000x700\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] < 1280 && BASH_REMATCH[2] < 1024)) ||
        fail "off-screen placement: window is at $geometry, expected 1000x700 on the screen" ;;
    esac
    check_close_ends_program
  done
else
  fail "no window titled \"vorn\""
fi
stop_vorn

if [ "$failures" -ne 0 ]; then
  echo "native smoke: $failures failure(s)"
  exit 1
fi
echo "native smoke: passed"
