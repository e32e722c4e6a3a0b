# shellcheck shell=bash
# Sourced by the scripts that need the stand-in service running (scripts/run.sh, the native
# window tests and tools): the one place that starts it and waits until it accepts connections.

# start_stand_in SRC PORT OUT ERR [DB]
#   Starts the stand-in from SRC/service/dist (built first when missing) on 127.0.0.1:PORT (0
#   takes a free port), its standard output into the file OUT and its errors into ERR (the same
#   path for both keeps them in one file), with the SQLite file DB (default: the service's own,
#   service/data/vorn-service.db). Waits up to 10 s for its "listening on" line. Sets
#   service_pid and service_origin ("http://127.0.0.1:PORT"); returns 1 when it did not start,
#   leaving service_pid set for the caller's clean-up when the process is still there.
#   VORN_SERVICE_TEST passes through from the environment.
start_stand_in() {
  local src=$1 port=$2 out=$3 err=$4 db=${5:-}
  service_pid= service_origin=
  if [ ! -f "$src/service/dist/server.js" ]; then
    npm --prefix "$src/service" run build >/dev/null || return 1
  fi
  local env=(PORT="$port")
  [ -n "$db" ] && env+=(VORN_SERVICE_DB="$db")
  if [ "$out" = "$err" ]; then
    env "${env[@]}" node "$src/service/dist/server.js" >"$out" 2>&1 &
  else
    env "${env[@]}" node "$src/service/dist/server.js" >"$out" 2>"$err" &
  fi
  service_pid=$!
  for _ in $(seq 1 100); do
    service_origin=$(sed -n 's|^listening on \(http://127\.0\.0\.1:[0-9]*\)$|\1|p' "$out")
    [ -n "$service_origin" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# stop_stand_in: ends the stand-in that start_stand_in started, if it still runs.
stop_stand_in() {
  if [ -n "${service_pid:-}" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null || true
  fi
  service_pid=
}
