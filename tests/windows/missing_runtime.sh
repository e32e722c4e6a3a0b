#!/usr/bin/env bash
# A Windows start without the WebView2 runtime (none exists under Wine): vorn.exe shows one
# message box titled "Vorn", writes nothing into the app data folder (no store, no key), and
# ends with a non-zero status once the box is answered. Run under Xvfb in a Wine prefix:
#   missing_runtime.sh <vorn.exe> <expected log line part>
# The log line tells which of the two refusals it was (no runtime, or no loader beside the exe).
set -euo pipefail
exe=$1
expect=$2
: "${WINEPREFIX:?run inside a Wine prefix}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Everything in any app data folder of the prefix (earlier tests may have made one), to be
# compared after the start.
data_files() {
  find "$WINEPREFIX/drive_c/users" -path '*pub.vorn.client*' -printf '%p %s %T@\n' 2>/dev/null | sort
}
before=$(data_files)

wine "$exe" 2>"$log" &
pid=$!
box=""
for _ in $(seq 1 240); do  # a cold Wine start under load takes seconds; this catches a hang
  box=$(xdotool search --name '^Vorn$' 2>/dev/null | head -n1 || true)
  [[ -n "$box" ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if [[ -z "$box" ]]; then
  kill "$pid" 2>/dev/null || true
  echo "FAIL: no window titled Vorn appeared"; cat "$log"; exit 1
fi
boxes=$(xdotool search --name '^Vorn$' | wc -l)
[[ "$boxes" == 1 ]] || { echo "FAIL: $boxes windows titled Vorn"; exit 1; }
# Still running while the box is up: the program waits for the user.
kill -0 "$pid" || { echo "FAIL: the program ended before the box was answered"; exit 1; }
xdotool key --window "$box" Return
status=0
wait "$pid" || status=$?
[[ "$status" != 0 ]] || { echo "FAIL: exit status 0"; exit 1; }
grep -q -- "$expect" "$log" || { echo "FAIL: no log line with '$expect'"; cat "$log"; exit 1; }
after=$(data_files)
[[ "$before" == "$after" ]] || {
  echo "FAIL: the start wrote into the app data folder:"; diff <(echo "$before") <(echo "$after"); exit 1; }
echo "ok: '$expect', one box titled Vorn, exit status $status, nothing written"
