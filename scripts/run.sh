#!/usr/bin/env bash
# Sets everything up, starts the local stand-in service and opens Vorn against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -f service/package.json ]; then
  npm --prefix service run --silent build
  log=$(mktemp)
  PORT=8091 npm --prefix service start --silent >"$log" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$log" && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$log"; echo "run: the service did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "run: stand-in service on http://127.0.0.1:8091 (log: $log)"
fi

build/vorn
