# shellcheck shell=bash disable=SC2154
# Sourced by the scripts that run the real window signed in against the stand-in service.
# Expects: src (the source tree), port and origin (the build's service origin), work (a scratch
# folder), harness (vorn-harness) and a die function. Sets service_pid.

# Stops what was started (the window, the stand-in) and removes the scratch folder; for
# `trap cleanup EXIT`.
cleanup() {
  for p in $vorn_pid $service_pid; do
    if kill -0 "$p" 2>/dev/null; then kill "$p"; wait "$p" 2>/dev/null; fi
  done
  rm -rf "$work"
}

# The stand-in on the build's origin, with a fresh database.
start_stand_in() {
  if [ ! -f "$src/service/dist/server.js" ]; then
    npm --prefix "$src/service" run build >/dev/null || die "could not build the stand-in service"
  fi
  PORT=$port VORN_SERVICE_DB="$work/service.db" node "$src/service/dist/server.js" \
    >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 1 100); do
    grep -qxF "listening on $origin" "$work/service.out" && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qxF "listening on $origin" "$work/service.out" ||
    die "the stand-in service did not start on $origin: $(cat "$work/service.err")"
}

# A stored session of alice, as the program would have kept it, in a private home. The harness
# commands that keep it stay in $work/commands (the second one carries the token).
store_alice_session() {
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  node --input-type=module -e '
    const origin = process.argv[1];
    const res = await fetch(origin + "/api/auth/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ identifier: "alice", password: "alice123" }),
    });
    if (!res.ok) throw new Error("sign-in answered " + res.status);
    const { token, user } = await res.json();
    for (const [id, cmd, args] of [
      [1, "use_user", { uid: String(user.id) }],
      [2, "kv_set", { key: "token", value: token }],
      [3, "kv_set", { key: "user", value: JSON.stringify(user) }],
    ]) console.log(JSON.stringify({ id, cmd, args }));
  ' "$origin" >"$work/commands" 2>"$work/login.err" ||
    die "signing in alice at the service failed: $(cat "$work/login.err")"
  "$harness" --data-dir "$XDG_DATA_HOME/pub.vorn.client" --service "$origin" \
    <"$work/commands" >"$work/harness.out" 2>"$work/harness.err" || die "vorn-harness failed"
  [ "$(grep -c '"ok":null' "$work/harness.out")" = 3 ] || die "the harness did not store the session"
}
