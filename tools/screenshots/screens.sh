#!/usr/bin/env bash
# Screenshots of the real desktop window (build/vorn in its GTK/WebKitGTK shell), for people to
# compare with the browser ones of screenshots.mjs beside it: the web view of the window may draw
# fonts, emoji, menus and colours differently from chromium. Not a test, and deliberately in
# neither ctest nor CI: it fails only when it could not take the pictures.
#
#   tools/screenshots/screens.sh [out-dir]        (default /tmp/vorn-native-shots)
#
# Signed in as alice against the stand-in service (as tests/native/signed_in.sh does), it writes
# <picture>-<size>-<scheme>.png: chats; chat, the chat "Bob Chen"; chat-menu, its message menu
# (a right click on alice's lowest bubble in view); chat-plus, its attachment panel (＋); and
# panel-menu, what a right click where the page has no menu of its own brings up (nothing). Sizes: the
# window's own 800x600 and the browser pictures' 1280x800. Dark is GTK_THEME=Adwaita:dark; it is
# left out with a note when the web view does not take it as prefers-color-scheme: dark.
#
# Needs a built tree (VORN_BUILD, default <repo>/build: vorn, vorn-harness, vorn-xprobe),
# xvfb-run, node and ImageMagick. The stand-in plays the build's service origin, so its port
# must be free for the minute this runs.
set -uo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath -m "${1:-/tmp/vorn-native-shots}")
build=${VORN_BUILD:-$src/build}

die() {
  echo "screens: $*" >&2
  exit 1
}

# One private X server for the whole run, big enough that nothing but the window is in view.
if [ -z "${VORN_SCREENS_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || die "xvfb-run is missing"
  VORN_SCREENS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$out"
fi

vorn=$build/vorn
harness=$build/vorn-harness
probe=$build/tools/xprobe/vorn-xprobe
for f in "$vorn" "$harness" "$probe"; do [ -x "$f" ] || die "$f is not built"; done
for c in import compare node; do command -v "$c" >/dev/null || die "$c is missing"; done
origin=$(sed -n 's/^VORN_SERVICE_ORIGIN:STRING=//p' "$build/CMakeCache.txt")
[[ $origin =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || die "the build's origin '$origin' is not http://127.0.0.1:PORT"
port=${BASH_REMATCH[1]}
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  die "port $port is taken (a test run?), so the stand-in cannot play $origin; try again later"
fi
mkdir -p "$out" || die "cannot create $out"

# shellcheck source=tests/native/alice_session.sh
. "$src/tests/native/alice_session.sh"
work=$(mktemp -d)
service_pid=
vorn_pid=
trap cleanup EXIT

# --- the stand-in service with a fresh database, and alice's stored session -----------------
start_stand_in_at_origin
store_alice_session

# --- pictures ----------------------------------------------------------------------------------
# The layout, the same at both sizes (each wider than the web UI's 768 px phone break): a 64 px
# rail, a 280 px conversation panel whose rows are 66 px tall from y 103, the chat to its right
# under a 64 px header, and the composer, 57 px tall, along the bottom with ＋ at its right end.
readonly ROW_X=200 ROW_H=66 ROW_TOP=103 CHAT_X=344 HEAD_H=64 COMPOSER_H=57
readonly BRAND=0f766e # own bubbles

# The screen where the window is, so that popups of the window (a GTK menu) are in the picture
# too: grabbing the window alone leaves them black.
grab() { # file
  import -window root -crop "$("$probe" geometry vorn)" +repage "$1" || die "could not grab the window into $1"
}

shoot() { # name
  local file=$out/$1-$size-$scheme.png
  grab "$file"
  echo "$file"
}

# Fails when the window looks the same as in the picture $1: the click did nothing visible.
changed_since() { # picture, what was meant to happen
  grab "$work/now.png"
  local diff
  diff=$(compare -metric AE "$1" "$work/now.png" null: 2>&1)
  [ "${diff%% *}" != 0 ] || die "$2: the window did not change ($size, $scheme)"
}

# A point inside the lowest of alice's own bubbles in the named picture: 20 px in from the right
# edge and 15 up from the bottom of all own-bubble pixels in the message list, which the
# rounded corners (12 px) do not reach. Prints nothing when no own bubble is in view.
own_bubble() { # name
  local box
  box=$(convert "$out/$1-$size-$scheme.png" \
    -crop "$((width - CHAT_X))x$((height - HEAD_H - COMPOSER_H))+$CHAT_X+$HEAD_H" +repage \
    -fill black +opaque "#$BRAND" -fill white -opaque "#$BRAND" -format '%@' info:) || return
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  ((w > 40 && h > 30)) || return
  echo "$((CHAT_X + x + w - 20)) $((HEAD_H + y + h - 15))"
}

# The side panel's row of the conversation named $1 (0 for the top one): the panel keeps the
# service's order, pinned first and then the newest activity first.
row_of() {
  node --input-type=module -e '
    const [origin, token, name] = process.argv.slice(1);
    const res = await fetch(origin + "/api/conversations", { headers: { Authorization: "Bearer " + token } });
    if (!res.ok) throw new Error("the conversation list answered " + res.status);
    console.log((await res.json()).conversations.findIndex((c) => c.name === name));
  ' "$origin" "$token" "$1"
}

close_window() {
  "$probe" close vorn || die "could not close the window"
  for _ in $(seq 1 150); do
    kill -0 "$vorn_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$vorn_pid" 2>/dev/null && die "the window did not close ($size, $scheme)"
  wait "$vorn_pid"
  vorn_pid=
}

# One window, from start to close, at $size in $scheme. Returns 1 when the side panel never
# shows the scheme's colour $2.
run_window() { # scheme, side-panel colour of that scheme, size
  scheme=$1 size=$3
  local panel=$2
  width=${size%x*} height=${size#*x}
  "$vorn" 2>"$work/vorn-$scheme.err" &
  vorn_pid=$!
  "$probe" wait-window vorn 30 >/dev/null || die "no window titled \"vorn\" ($scheme)"
  if ! "$probe" wait-colour vorn "$panel" 0.2 30 >/dev/null; then
    close_window
    return 1
  fi
  if [ "$("$probe" geometry vorn | cut -d+ -f1)" != "$size" ]; then
    "$probe" resize vorn "$width" "$height" || die "could not resize the window to $size"
    for _ in $(seq 1 50); do
      [ "$("$probe" geometry vorn | cut -d+ -f1)" = "$size" ] && break
      sleep 0.1
    done
    [ "$("$probe" geometry vorn | cut -d+ -f1)" = "$size" ] || die "the window did not take the size $size"
  fi
  # The unread badges come with the sync from the service; after them the list is settled.
  "$probe" wait-colour vorn dc2626 0.0003 30 >/dev/null || die "alice's chats did not arrive ($scheme)"
  sleep 1
  shoot chats

  "$probe" click vorn "$ROW_X" $((ROW_TOP + ROW_H * bob_row + ROW_H / 2)) || die "click on Bob Chen failed"
  sleep 2
  changed_since "$out/chats-$size-$scheme.png" "opening Bob Chen"
  shoot chat

  local at
  at=$(own_bubble chat)
  [ -n "$at" ] || die "none of alice's bubbles is in view in the chat ($size, $scheme)"
  # shellcheck disable=SC2086 # "X Y"
  "$probe" click vorn $at right || die "right click on a bubble failed"
  sleep 1
  changed_since "$out/chat-$size-$scheme.png" "the message menu"
  shoot chat-menu

  # The menu's backdrop takes this click on the rail's empty lower end, and nothing else does.
  "$probe" click vorn 32 $((height - 40)) || die "click beside the menu failed"
  sleep 0.5
  grab "$work/before.png"
  "$probe" click vorn $((width - 30)) $((height - COMPOSER_H / 2)) || die "click on ＋ failed"
  sleep 1
  changed_since "$work/before.png" "the attachment panel"
  shoot chat-plus

  # What a right click offers where the page has no menu of its own (the empty lower part of
  # the conversation panel): nothing, so the picture should equal chat-plus. WebKit's own menu
  # (with Reload) would show here if the shell stopped suppressing it.
  "$probe" click vorn "$ROW_X" $((height - 180)) right || die "right click on the panel failed"
  sleep 1
  shoot panel-menu
  # Should a GTK menu have opened after all, it holds the pointer and keyboard until a click
  # elsewhere, and the window does not close while it is open.
  "$probe" click vorn 32 $((height - 40)) || die "click beside the panel failed"
  sleep 0.5

  close_window
}

token=$(node -e 'const l = require("fs").readFileSync(process.argv[1], "utf8").split("\n");
  console.log(JSON.parse(l[1]).args.value)' "$work/commands")
bob_row=$(row_of "Bob Chen")
[ "${bob_row:--1}" -ge 0 ] 2>/dev/null || die "no conversation \"Bob Chen\" in alice's list"

# The window's own size, and that of the browser pictures.
sizes=(800x600 1280x800)
for s in "${sizes[@]}"; do
  run_window light f7f8fa "$s" || die "the signed-in layout was not drawn (light, $s)"
done
# Dark: the side panel turns #15181b when the page's prefers-color-scheme is dark.
for s in "${sizes[@]}"; do
  if ! GTK_THEME=Adwaita:dark run_window dark 15181b "$s"; then
    echo "screens: GTK_THEME=Adwaita:dark does not make the web view dark; no dark pictures" >&2
    break
  fi
done
