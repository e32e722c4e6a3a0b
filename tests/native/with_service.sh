#!/usr/bin/env bash
# Runs a command against a fresh stand-in service on a free loopback port: the service's origin
# ("http://127.0.0.1:PORT") is added as the command's last argument, and the service is stopped
# when the command ends. The command's exit status is the script's.
#
#   with_service.sh <source dir> <command> [args...]
set -uo pipefail
usage="usage: with_service.sh <source dir> <command> [args...]"
src=${1:?$usage}
shift
(($#)) || {
  echo "$usage" >&2
  exit 2
}

work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

die() {
  echo "FAIL: $*"
  [ -s "$work/service.err" ] && { echo "--- service.err:"; cat "$work/service.err"; }
  exit 1
}

if [ ! -f "$src/service/dist/server.js" ]; then
  npm --prefix "$src/service" run build >/dev/null || die "could not build the stand-in service"
fi
PORT=0 VORN_SERVICE_DB="$work/service.db" node "$src/service/dist/server.js" \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
origin=
for _ in $(seq 1 100); do
  origin=$(sed -n 's|^listening on \(http://127\.0\.0\.1:[0-9]*\)$|\1|p' "$work/service.out")
  [ -n "$origin" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$origin" ] || die "the stand-in service did not start"

"$@" "$origin"
