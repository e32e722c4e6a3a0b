#!/usr/bin/env bash
# The Me tab's update check and install in the real window: a copy of the program, signed in as
# alice against the stand-in service (in test mode) on the build's origin, is offered a newer
# version by the service's manifest. A click on the Me tab and on "Check Update" finds it, the
# page's confirmation is answered OK from the keyboard, and the signed package must replace the copy of the program, which
# runs as the new version at its next start.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" update_check.sh <vorn> <vorn-xprobe> <vorn-harness> \
#       <source dir> <service origin> [picture dir]
#
# With a picture dir it keeps the window's pictures of each step there. Exit status 77 (a skip)
# only when the origin's port is already taken or the origin is not a local http one the
# stand-in can play.
set -uo pipefail
usage="usage: update_check.sh <vorn> <vorn-xprobe> <vorn-harness> <source dir> <service origin> [picture dir]"
vorn=${1:?$usage}
probe=${2:?$usage}
harness=${3:?$usage}
src=${4:?$usage}
origin=${5:?$usage}
pictures=${6:-}


# shellcheck source=tests/native/alice_session.sh
. "$src/tests/native/alice_session.sh"
work=$(mktemp -d)
service_pid=
vorn_pid=
trap cleanup EXIT

# The layout of the signed-in window at its 800x600: the rail's Me tab (the fourth), and the Me tab's rows in
# a column at most 560 px wide centred in the rest (the update row is the third of the card
# under the notifications row and the profile entry).
readonly ME_TAB_X=32 ME_TAB_Y=276 ROW_X=300 UPDATE_Y=349
readonly SIDE_PANEL=f7f8fa

grab() { # file
  import -window root -crop "$("$probe" geometry vorn)" +repage "$1" || die "could not grab the window"
  [ -z "$pictures" ] || cp "$1" "$pictures/"
}

# --- the stand-in in test mode, alice's session, and a newer signed version on offer -------------
export VORN_SERVICE_TEST=1
start_stand_in_at_origin
store_alice_session
[ -z "$pictures" ] || mkdir -p "$pictures"
token=$(sed -n 2p "$work/commands" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).args.value))')
[ -n "$token" ] || die "no token in the stored session"

printf '#!/bin/sh\necho vorn 1.5.0 %s\n' "$(date +%s%N)" >"$work/package"
minisign -S -s "$src/tests/fixtures/update-key/vorn-test.key" -m "$work/package" -x "$work/package.minisig" \
  -t "version:1.5.0 file:vorn-1.5.0-linux-x86_64" >/dev/null 2>"$work/minisign.err" ||
  die "could not sign the package: $(cat "$work/minisign.err")"
node --input-type=module -e '
  import { readFileSync } from "node:fs";
  const [origin, token, pkg] = process.argv.slice(1);
  const up = await fetch(origin + "/api/files?kind=file&ext=bin", {
    method: "POST", headers: { Authorization: "Bearer " + token }, body: readFileSync(pkg),
  });
  if (!up.ok) throw new Error("upload answered " + up.status);
  const { url } = await up.json();
  const signature = readFileSync(pkg + ".minisig").toString("base64");
  const staged = await fetch(origin + "/__test/app-version", {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ status: 200, body: { version: "1.5.0", notes: "", pub_date: "2026-12-20T00:00:00Z",
      platforms: { "linux-x86_64": { url: origin + url, signature } } } }),
  });
  if (!staged.ok) throw new Error("staging the manifest answered " + staged.status);
' "$origin" "$token" "$work/package" 2>"$work/stage.err" || die "could not offer the update: $(cat "$work/stage.err")"

# --- the copy of the program, signed in ----------------------------------------------------------
mkdir -p "$work/bin"
cp "$vorn" "$work/bin/vorn"
LANG=en_US.UTF-8 LANGUAGE=en_US "$work/bin/vorn" 2>"$work/vorn.err" &
vorn_pid=$!
"$probe" wait-window vorn 30 >/dev/null || die "no window titled \"vorn\""
"$probe" wait-colour vorn "$SIDE_PANEL" 0.2 30 >/dev/null || die "the signed-in layout was not drawn"
grab "$work/1-chats.png"

# Waits until the window's picture differs from $1, and keeps the new one as $2.
await_change() { # before, after, what
  for _ in $(seq 1 100); do
    grab "$2"
    [ "$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)" != 0 ] && return 0
    sleep 0.2
  done
  die "$3: the window did not change"
}

"$probe" click vorn "$ME_TAB_X" "$ME_TAB_Y" || die "could not click the Me tab"
await_change "$work/1-chats.png" "$work/2-me.png" "the Me tab"
# The cache size arrives a moment later and moves nothing above the update row.
sleep 1
grab "$work/2b-me.png"
"$probe" click vorn "$ROW_X" "$UPDATE_Y" || die "could not click Check Update"

# The confirmation is the page's own dialog, in the page's language, with the focus on Cancel so
# that a stray Enter installs nothing: Tab moves to OK and Enter answers with it. It covers far
# more of the window than the pressed row's focus ring, which changes first.
confirm_up=
for _ in $(seq 1 100); do
  grab "$work/3-confirm.png"
  changed=$(compare -metric AE "$work/2b-me.png" "$work/3-confirm.png" null: 2>&1 | cut -d' ' -f1)
  [ "${changed%.*}" -gt 20000 ] 2>/dev/null && { confirm_up=1; break; }
  sleep 0.2
done
[ -n "$confirm_up" ] || die "no confirmation of the update came up"
sleep 0.3
"$probe" key Tab || die "could not move to OK with Tab"
"$probe" key Return || die "could not answer the confirmation with Enter"

# The package replaces the copy of the program; the page then asks for a restart.
for _ in $(seq 1 300); do
  cmp -s "$work/package" "$work/bin/vorn" && break
  sleep 0.1
done
cmp -s "$work/package" "$work/bin/vorn" || die "the copy of the program was not replaced by the package"
grep -q "update: installed 1.5.0" "$work/vorn.err" || die "vorn did not log the installation"
# The status line under the row then says to restart; the picture is for a person to look at.
sleep 0.5
grab "$work/4-installed.png"

"$probe" close vorn || die "could not ask the window to close"
for _ in $(seq 1 150); do
  kill -0 "$vorn_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$vorn_pid" 2>/dev/null && die "the window did not close"
wait "$vorn_pid"
status=$?
vorn_pid=
[ "$status" = 0 ] || die "after closing the window: exit status $status, expected 0"
# The next start runs the new version.
[ "$("$work/bin/vorn")" = "$(sed -n 's/^echo //p' "$work/package")" ] || die "the installed program does not run as the new version"
echo "native update check: passed"
