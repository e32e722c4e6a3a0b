#!/usr/bin/env bash
# The Windows layer: builds the host core for Windows (scripts/build-windows.sh) and runs its
# unit tests, the harness protocol tests against build-win/vorn-harness.exe and the installer's
# tests under Wine, in a Wine prefix of its own made in a temporary folder and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh

WINEPREFIX=$(mktemp -d /tmp/vorn-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No Gecko or Mono installers: nothing here needs a browser engine or .NET. No menu builder:
# the installer's shortcut and vorn: handler would become menu entries and a link handler of
# this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1
wineserver -w
# A wine server that lives until the cleanup: by default it quits a few seconds after its last
# program, and a test starting in that moment died with "recvmsg: Connection reset by peer".
wineserver -p </dev/null >/dev/null 2>&1
# The prefix's services (started by the first program) keep that program's standard streams for
# as long as the server lives; started here, they hold nothing a test reads to its end (ctest's
# test listing waited on them until its time-out).
wine cmd /c exit </dev/null >/dev/null 2>&1

(cd build-win && ctest --output-on-failure -j2 -L windows)
# No WebView2 runtime exists under Wine: the window is checked up to its refusal, in a display of
# its own, for both a missing runtime and a loader missing beside the program.
loaderless=$(mktemp -d /tmp/vorn-loaderless.XXXXXX)
cp build-win/vorn.exe "$loaderless/"
xvfb-run -a bash -c 'tests/windows/missing_runtime.sh build-win/vorn.exe "WebView2 runtime missing" &&
  tests/windows/missing_runtime.sh "$0/vorn.exe" "WebView2 loader missing"' "$loaderless"
rm -rf "$loaderless"
VORN_HARNESS="$PWD/build-win/vorn-harness.exe" VORN_HARNESS_RUNNER=wine \
  npm --prefix tests run --silent harness
npm --prefix tests run --silent windows
# The real installer: a silent install of build-win/vorn-setup-*.exe, the installed vorn.exe
# starting up to its missing-runtime box, and a silent uninstall.
xvfb-run -a tests/windows/installed_program.sh build-win/vorn-setup-*-x64.exe
