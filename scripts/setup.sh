#!/usr/bin/env bash
# Installs whatever a fresh Debian 12 machine is missing to build, run and test Vorn.
# Safe to run again: it only installs what is absent and reuses npm caches.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  # toolchain
  build-essential cmake pkg-config git clang-format ccache
  # host libraries
  libssl-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libboost-dev libsodium-dev
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libx11-dev
  # the web view's voice messages: the AAC encoder its recorder needs (plugins-bad) and the AAC
  # decoder that plays them back (libav); both are only recommended by the web view's package
  gstreamer1.0-plugins-bad gstreamer1.0-libav
  # tests and benchmarks
  libgtest-dev libgmock-dev libcpp-httplib-dev xvfb xauth dbus-daemon minisign libxtst-dev
  # the Debian package and its checks: dependencies from the linked libraries, the desktop
  # entry's and the metadata's validators, lintian
  dpkg-dev fakeroot file desktop-file-utils appstream lintian
  # screenshots of the native window for people to look at (tools/screenshots/screens.sh)
  imagemagick
  # the fuzz target of the event-stream reader (libFuzzer)
  clang libclang-rt-14-dev
  # the browser the UI tests drive
  chromium
  # the UI's Chinese texts, full-width punctuation and emoji
  fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm projects, each pinned by its lock file; `npm ci` only when node_modules is older than the lock.
npm_install() {
  local dir=$1
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "setup: npm ci in $dir"
    npm ci --prefix "$dir" --no-audit --no-fund
  fi
}
for dir in native-deps ui service tests; do npm_install "$dir"; done
