# shellcheck shell=bash disable=SC2154
# Sourced by the scripts that run the real window signed in against the stand-in service.
# Expects: src (the source tree), origin (the build's service origin), work (a scratch folder),
# harness (vorn-harness), vorn_pid and service_pid. Sets port and service_pid; skips (exit 77)
# when the origin is not a local http one the stand-in can play or its port is already taken.
# Gives a die that shows the logs of what was started, unless the script has its own.

# shellcheck source=scripts/lib/service.sh
. "$src/scripts/lib/service.sh"

skip() {
  echo "SKIP: $*"
  exit 77
}
[[ $origin =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] ||
  skip "the build's service origin $origin is not http://127.0.0.1:PORT"
port=${BASH_REMATCH[1]}
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  skip "port $port is taken, so the stand-in service cannot play $origin"
fi

declare -F die >/dev/null || die() {
  echo "FAIL: $*"
  for f in service.err harness.out vorn.err; do
    [ -s "$work/$f" ] && { echo "--- $f:"; tail -n 40 "$work/$f"; }
  done
  exit 1
}

# Stops what was started (the window, the stand-in) and removes the scratch folder; for
# `trap cleanup EXIT`.
cleanup() {
  if [ -n "$vorn_pid" ] && kill -0 "$vorn_pid" 2>/dev/null; then
    kill "$vorn_pid"
    wait "$vorn_pid" 2>/dev/null
  fi
  stop_stand_in
  rm -rf "$work"
}

# The stand-in on the build's origin, with a fresh database.
start_stand_in_at_origin() {
  start_stand_in "$src" "$port" "$work/service.out" "$work/service.err" "$work/service.db" &&
    [ "$service_origin" = "$origin" ] ||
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
