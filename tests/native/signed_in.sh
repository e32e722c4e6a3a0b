#!/usr/bin/env bash
# The real desktop program signed in against the stand-in service: the service runs on the
# origin fixed in the build, the app data folder holds a stored session of a demo account
# (written through vorn-harness into the encrypted store, as the web UI's sign-in does), and
# the window must draw the signed-in layout with the account's conversations from the service,
# then close with status 0; the page must have kept a picture of that first screen, and a
# second start (which shows it first) must draw the signed-in list again.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" signed_in.sh <vorn> <vorn-xprobe> <vorn-harness> \
#       <source dir> <service origin>
#
# Exit status 77 (a skip) only when the origin's port is already taken or the origin is not a
# local http one the stand-in can play.
set -uo pipefail
usage="usage: signed_in.sh <vorn> <vorn-xprobe> <vorn-harness> <source dir> <service origin>"
vorn=${1:?$usage}
probe=${2:?$usage}
harness=${3:?$usage}
src=${4:?$usage}
origin=${5:?$usage}

# Light-mode colours of the web UI: the conversation side panel, which the sign-in screen does
# not have, and the unread badges, which only conversations synced from the service carry.
readonly SIDE_PANEL=f7f8fa
readonly BADGE=dc2626


# shellcheck source=tests/native/alice_session.sh
. "$src/tests/native/alice_session.sh"
work=$(mktemp -d)
service_pid=
vorn_pid=
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# --- the stand-in service on the build's origin, and a stored session of alice ----------------
start_stand_in_at_origin
store_alice_session

# --- the window ------------------------------------------------------------------------------
# One start: the signed-in layout with alice's conversations from the service, kept open
# `linger` seconds more, then closed; the program must end with status 0.
start_signed_in() {
  local linger=$1
  "$vorn" 2>>"$work/vorn.err" &
  vorn_pid=$!
  size=$("$probe" wait-window vorn 30) || die "no window titled \"vorn\""
  [ "$size" = 800x600 ] || fail "window is $size, expected 800x600"
  # The side panel covers about a third of the window; the sign-in screen shows none of it.
  "$probe" wait-colour vorn "$SIDE_PANEL" 0.25 30 >/dev/null ||
    fail "no conversation side panel (#$SIDE_PANEL): the signed-in layout was not drawn"
  # alice's three chats carry unread badges once the sync has brought them from the service.
  "$probe" wait-colour vorn "$BADGE" 0.0005 30 >/dev/null ||
    fail "no unread badges (#$BADGE): alice's conversations did not arrive from the service"
  sleep "$linger"

  "$probe" close vorn || die "could not ask the window to close"
  exit_status=running
  for _ in $(seq 1 150); do
    if ! kill -0 "$vorn_pid" 2>/dev/null; then
      wait "$vorn_pid"
      exit_status=$?
      vorn_pid=
      break
    fi
    sleep 0.1
  done
  [ "$exit_status" = 0 ] || fail "after closing the window: exit status $exit_status, expected 0"
}

# The page keeps a picture of its first screen once the list has been still for 1.5 s; the
# linger leaves it several times that.
start_signed_in 8
# What the page kept, read from the store as the program left it.
head -n 1 "$work/commands" >"$work/read-picture"
echo '{"id":2,"cmd":"kv_get","args":{"key":"first_screen"}}' >>"$work/read-picture"
"$harness" --data-dir "$XDG_DATA_HOME/pub.vorn.client" --service "$origin" \
  <"$work/read-picture" >"$work/picture.out" 2>>"$work/harness.err" || die "vorn-harness failed"
node --input-type=module -e '
  const [line] = (await import("node:fs")).readFileSync(process.argv[1], "utf8").split("\n")
    .filter((l) => l.includes("\"id\":2"));
  const { html, css } = JSON.parse(JSON.parse(line).ok);
  for (const part of ["conv-row", "conv-badge", "Bob Chen"])
    if (!html.includes(part)) throw new Error("the picture has no " + part);
  if (!css.includes(".conv-row")) throw new Error("the picture has no stylesheet");
' "$work/picture.out" 2>"$work/picture.err" ||
  fail "the page kept no picture of its first screen: $(cat "$work/picture.err")"
# A second start, with that picture in its start page until the page draws, shows the
# signed-in list again and ends as the first did.
start_signed_in 0

if [ "$failures" -ne 0 ]; then
  echo "--- standard error of vorn:"
  cat "$work/vorn.err"
  echo "native signed-in: $failures failure(s)"
  exit 1
fi
echo "native signed-in: passed"
