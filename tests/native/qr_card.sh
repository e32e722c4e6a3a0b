#!/usr/bin/env bash
# The QR card in the real window, under the window's own content security policy: signed in as
# alice against the stand-in service, Me → profile → QR Card must draw the code as a picture. A
# picture the policy refused leaves only its text, and the card shows no black at all; the
# drawn code is a few percent of the window in pure black (#000000), which nothing else on
# these screens uses.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" qr_card.sh <vorn> <vorn-xprobe> <vorn-harness> \
#       <source dir> <service origin>
#
# Exit status 77 (a skip) only when the origin's port is already taken or the origin is not a
# local http one the stand-in can play.
set -uo pipefail
usage="usage: qr_card.sh <vorn> <vorn-xprobe> <vorn-harness> <source dir> <service origin>"
vorn=${1:?$usage}
probe=${2:?$usage}
harness=${3:?$usage}
src=${4:?$usage}
origin=${5:?$usage}

readonly SIDE_PANEL=f7f8fa
readonly QR_BLACK=000000
# A 240 px code with its quiet zone is about 5 % of the 800x600 window in black.
readonly QR_SHARE=0.03

# shellcheck source=tests/native/alice_session.sh
. "$src/tests/native/alice_session.sh"
work=$(mktemp -d)
service_pid=
vorn_pid=
trap cleanup EXIT

start_stand_in_at_origin
store_alice_session

"$vorn" 2>>"$work/vorn.err" &
vorn_pid=$!
size=$("$probe" wait-window vorn 30) || die "no window titled \"vorn\""
[ "$size" = 800x600 ] || die "window is $size, expected 800x600: the places clicked below would miss"
"$probe" wait-colour vorn "$SIDE_PANEL" 0.25 30 >/dev/null || die "the signed-in layout was not drawn"

# The 800x600 layout: the rail's Me tab, the Me tab's profile card, the profile page's QR Card row.
click_and_wait() { # x y what
  "$probe" click vorn "$1" "$2" || die "could not click $3"
  sleep 1.5
}
click_and_wait 32 275 "the Me tab"
click_and_wait 400 170 "the profile card"
before=$("$probe" share vorn "$QR_BLACK") || die "could not read the window"
awk -v s="$before" 'BEGIN { exit !(s < 0.005) }' ||
  die "the profile page already shows $before of the window in #$QR_BLACK: the check would prove nothing"
click_and_wait 400 268 "the QR Card row"
"$probe" wait-colour vorn "$QR_BLACK" "$QR_SHARE" 15 >/dev/null ||
  die "no QR picture on the card: $("$probe" share vorn "$QR_BLACK") of the window in #$QR_BLACK, expected $QR_SHARE or more"
echo "native QR card: passed"
