#!/usr/bin/env bash
# One running copy per desktop session, and vorn: addresses reaching the running page. Run on a
# private session bus, signed in as a demo account against the stand-in service on the build's
# origin:
#   - a second start raises the running window (which had lost the focus) and ends with 0
#     without opening the store;
#   - arguments that are not vorn: addresses change nothing in the running page;
#   - a vorn://group/ address given to a second start opens the running page's join sheet;
#   - the same address given to the first start opens it once the page is up;
#   - a copy started on another session bus (another login of the same user) leaves the stores
#     alone: it says so in a dialog titled "Vorn" and ends with 1.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- single_instance.sh <vorn> \
#       <vorn-xprobe> <vorn-harness> <source dir> <service origin>
#
# Exit status 77 (a skip) only when the origin's port is already taken or the origin is not a
# local http one the stand-in can play.
set -uo pipefail
usage="usage: single_instance.sh <vorn> <vorn-xprobe> <vorn-harness> <source dir> <service origin>"
vorn=${1:?$usage}
probe=${2:?$usage}
harness=${3:?$usage}
src=${4:?$usage}
origin=${5:?$usage}

# Light-mode colours of the web UI: the conversation side panel, and the same panel under the
# dimming backdrop of a sheet (rgba(0,0,0,.25) over it).
readonly SIDE_PANEL=f7f8fa
readonly DIMMED_PANEL=b9babb
readonly LINK="vorn://group/AB12cd34"

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: no session bus (run under dbus-run-session)"; exit 1; }

# shellcheck source=tests/native/alice_session.sh
. "$src/tests/native/alice_session.sh"
work=$(mktemp -d)
service_pid=
vorn_pid=
other_bus_pid=
cleanup_all() {
  [ -n "$other_bus_pid" ] && kill "$other_bus_pid" 2>/dev/null
  cleanup
}
trap cleanup_all EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*"
  for f in service.err harness.out first.err; do
    [ -s "$work/$f" ] && { echo "--- $f:"; tail -n 40 "$work/$f"; }
  done
  exit 1
}

start_stand_in_at_origin
store_alice_session

# Runs a later start with the given arguments; it must end with 0 within 20 s without opening
# the store. Its standard error stays in $work/later.err.
later_start() {
  local status
  timeout 20 "$vorn" "$@" 2>"$work/later.err"
  status=$?
  [ "$status" = 0 ] || fail "a second start ($*) ended with $status, expected 0"
  grep -q 'setup: init db' "$work/later.err" && fail "a second start ($*) opened the store"
}

share_of() { "$probe" share vorn "$1" 2>/dev/null || echo 0; }
# Waits up to $2 seconds for the side panel's share to fall below 0.05 (a sheet dims it).
wait_dimmed() {
  for _ in $(seq 1 $(($1 * 5))); do
    awk -v s="$(share_of "$SIDE_PANEL")" 'BEGIN { exit !(s < 0.05) }' && return 0
    sleep 0.2
  done
  return 1
}

# Ends the running window by closing it and expects status 0.
close_first() {
  "$probe" close vorn || { fail "could not ask the window to close"; return; }
  for _ in $(seq 1 150); do
    kill -0 "$vorn_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$vorn_pid" 2>/dev/null; then
    fail "the window did not close"
    return
  fi
  wait "$vorn_pid"
  local status=$?
  vorn_pid=
  [ "$status" = 0 ] || fail "after closing the window: exit status $status, expected 0"
}

# --- the first copy ---------------------------------------------------------------------------------
"$vorn" 2>"$work/first.err" &
vorn_pid=$!
"$probe" wait-window vorn 30 >/dev/null || die "no window titled \"vorn\""
"$probe" wait-colour vorn "$SIDE_PANEL" 0.2 30 >/dev/null || die "the signed-in layout was not drawn"

# --- a second start raises it ---------------------------------------------------------------------
"$probe" unfocus
sleep 0.5
"$probe" wait-focus vorn 0 2>/dev/null && die "the window kept the focus; the raise cannot be seen"
later_start
"$probe" wait-focus vorn 10 || fail "the second start did not bring the window to the front"
[ "$("$probe" count vorn)" = 1 ] || fail "$("$probe" count vorn) windows titled \"vorn\" after the second start"

# --- other arguments change nothing ------------------------------------------------------------------
later_start --help -v "https://vorn.example/g/AB12cd34" "group/AB12cd34" "vorn://group/AB12cd34 x" \
  "vornx://group/AB12cd34"
sleep 2
"$probe" wait-colour vorn "$SIDE_PANEL" 0.2 1 >/dev/null ||
  fail "arguments that are no vorn: address changed the page (share $(share_of "$SIDE_PANEL"))"

# --- an address reaches the running page ---------------------------------------------------------------
later_start --junk "$LINK"
wait_dimmed 15 || fail "$LINK given to a second start did not open the running page's join sheet"
close_first

# --- an address given to the first start ---------------------------------------------------------------
"$vorn" "$LINK" 2>"$work/first.err" &
vorn_pid=$!
"$probe" wait-window vorn 30 >/dev/null || die "no window titled \"vorn\" on a start with an address"
"$probe" wait-colour vorn "$DIMMED_PANEL" 0.2 30 >/dev/null ||
  fail "$LINK given to the first start did not open the join sheet (dimmed panel #$DIMMED_PANEL missing)"

# --- a copy on another session bus leaves the stores alone ----------------------------------------------
other_bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=2 2>"$work/bus.pid") ||
  die "could not start a second session bus"
other_bus_pid=$(head -n1 "$work/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$other_bus timeout 60 "$vorn" 2>"$work/other.err" &
other_pid=$!
if "$probe" wait-window Vorn 20 >/dev/null; then
  "$probe" close Vorn || fail "could not close the dialog of the copy on another bus"
else
  fail "the copy on another session bus showed no dialog titled \"Vorn\""
fi
wait "$other_pid"
status=$?
[ "$status" = 1 ] || fail "the copy on another session bus ended with $status, expected 1"
grep -q 'setup: init db' "$work/other.err" && fail "the copy on another session bus opened the store"
[ "$("$probe" count vorn)" = 1 ] || fail "the copy on another session bus opened a window"
close_first

if [ "$failures" -ne 0 ]; then
  echo "--- standard error of the first copy:"
  cat "$work/first.err"
  echo "native single instance: $failures failure(s)"
  exit 1
fi
echo "native single instance: passed"
