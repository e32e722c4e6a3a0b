#!/usr/bin/env bash
# Works on the web UI alone: Vite's dev server (reloads on every save) with the page's host
# bridge going over the WebSocket of a vorn-harness, and the stand-in service behind both; the
# same wiring as the browser tests. The harness's data folder and the stand-in's database stay in
# build/ui-dev/ between runs. Open the address Vite prints; Ctrl-C stops everything.
#
#   scripts/ui-dev.sh [vite options...]       (e.g. --port 5174)
#
# Needs a built tree (scripts/build.sh, for build/vorn-harness).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/service.sh

harness=build/vorn-harness
[ -x "$harness" ] || {
  echo "ui-dev: $harness is not built; run scripts/build.sh first" >&2
  exit 1
}
dev=$PWD/build/ui-dev
mkdir -p "$dev/host"

harness_pid=
cleanup() {
  # The harness ends when its standard input closes.
  exec 3>&-
  [ -n "$harness_pid" ] && { wait "$harness_pid" 2>/dev/null || true; }
  stop_stand_in
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_stand_in "$PWD" 0 "$dev/service.out" "$dev/service.err" "$dev/service.db" || {
  cat "$dev/service.err" >&2
  echo "ui-dev: the stand-in service did not start" >&2
  exit 1
}

ws_port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
  console.log(s.address().port); s.close(); })')
token=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
rm -f "$dev/harness.in"
mkfifo "$dev/harness.in"
"$harness" --data-dir "$dev/host" --service "$service_origin" --ws-port "$ws_port" --ws-token "$token" \
  <"$dev/harness.in" >"$dev/harness.out" 2>"$dev/harness.err" &
harness_pid=$!
exec 3>"$dev/harness.in"
for _ in $(seq 1 100); do
  grep -q '"ready":true' "$dev/harness.out" && break
  kill -0 "$harness_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '"ready":true' "$dev/harness.out" || {
  cat "$dev/harness.err" >&2
  echo "ui-dev: vorn-harness did not start" >&2
  exit 1
}
echo "ui-dev: stand-in service on $service_origin, vorn-harness bridge on ws://127.0.0.1:$ws_port (logs in $dev)"

VORN_SERVICE_ORIGIN=$service_origin VORN_HARNESS_WS_PORT=$ws_port VORN_HARNESS_WS_TOKEN=$token \
  npm --prefix ui run --silent dev -- "$@"
