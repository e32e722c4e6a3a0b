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

# shellcheck source=scripts/lib/service.sh
. "$src/scripts/lib/service.sh"
work=$(mktemp -d)
cleanup() {
  stop_stand_in
  rm -rf "$work"
}
trap cleanup EXIT

die() {
  echo "FAIL: $*"
  [ -s "$work/service.err" ] && { echo "--- service.err:"; cat "$work/service.err"; }
  exit 1
}

start_stand_in "$src" 0 "$work/service.out" "$work/service.err" "$work/service.db" ||
  die "the stand-in service did not start"

"$@" "$service_origin"
