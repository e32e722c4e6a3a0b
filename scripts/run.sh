#!/usr/bin/env bash
# Sets everything up, starts the local stand-in service and opens Vorn against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
. scripts/lib/service.sh

trap stop_stand_in EXIT

npm --prefix service run --silent build
log=$(mktemp)
if ! start_stand_in "$PWD" 8091 "$log" "$log"; then
  cat "$log"
  echo "run: the service did not start" >&2
  exit 1
fi
echo "run: stand-in service on $service_origin (log: $log)"

build/vorn
