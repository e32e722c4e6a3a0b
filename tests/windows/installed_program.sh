#!/usr/bin/env bash
# The installer that ships, end to end under Wine: a silent per-user install of
# <vorn-setup.exe>, the installed vorn.exe (with its loader beside it) starting up to its
# missing-runtime box (missing_runtime.sh), and a silent uninstall that takes the program away.
# Run under Xvfb in the Wine prefix named by WINEPREFIX.
set -euo pipefail
setup=$1
: "${WINEPREFIX:?run inside a Wine prefix}"
here=$(cd "$(dirname "$0")" && pwd)

local_app=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
install_dir=$(winepath -u "$local_app\\Programs\\Vorn" 2>/dev/null)
[[ ! -e "$install_dir" ]] || { echo "FAIL: $install_dir exists before the install"; exit 1; }

wine "$setup" /S
for f in vorn.exe WebView2Loader.dll uninstall.exe; do
  [[ -f "$install_dir/$f" ]] || { echo "FAIL: the install has no $f"; exit 1; }
done
"$here/missing_runtime.sh" "$install_dir/vorn.exe" "WebView2 runtime missing"

# The uninstaller copies itself away and returns at once; the folder goes when it is done.
wine "$install_dir/uninstall.exe" /S
for _ in $(seq 1 120); do
  [[ -e "$install_dir" ]] || break
  sleep 0.5
done
[[ ! -e "$install_dir" ]] || { echo "FAIL: $install_dir is still there after the uninstall"; exit 1; }
echo "ok: the installer put vorn.exe in place, it started up to its box, and the uninstall took it away"
