#!/usr/bin/env bash
# Builds Vorn for 64-bit Windows: build-win/vorn.exe (with WebView2Loader.dll beside it), its
# installer build-win/vorn-setup-<version>-x64.exe (NSIS), build-win/vorn-harness.exe and the
# unit tests, cross-compiled with mingw-w64 and linked statically (only the system's DLLs and the
# WebView2 loader beside them).
# Installs the toolchain, NSIS and Wine when missing; the libraries come from
# scripts/windows-deps.sh, which reuses its cache folder (/var/cache/vorn/windows-deps) when the
# versions are unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev nsis wine wine64 googletest dpkg-dev autoconf automake libtool make perl
  xvfb xauth xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -c 'install ok installed' >/dev/null || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "build-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

deps=$(scripts/windows-deps.sh | tail -n1)
# vorn.exe embeds the web UI, which Vite builds.
[[ -f ui/node_modules/.package-lock.json ]] || npm --prefix ui ci --silent

# The WebView2 SDK (headers and loader DLL) from NuGet, restored once per pinned version into a
# cache folder outside the checkout.
sdk_version=$(sed -n 's:.*<WebView2SdkVersion>\(.*\)</WebView2SdkVersion>.*:\1:p' cmake/webview2-sdk.csproj)
sdk_cache="${VORN_WEBVIEW2_CACHE:-/var/cache/vorn/webview2-sdk}/$sdk_version"
sdk="$sdk_cache/packages/microsoft.web.webview2/$sdk_version"
if [[ ! -f "$sdk/build/native/include/WebView2.h" ]]; then
  echo "build-windows: restoring the WebView2 SDK $sdk_version"
  mkdir -p "$sdk_cache"
  cp cmake/webview2-sdk.csproj "$sdk_cache/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$sdk_cache/webview2-sdk.csproj" --packages "$sdk_cache/packages" >/dev/null
fi
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DVORN_WINDOWS_DEPS="$deps" -DVORN_WEBVIEW2_SDK="$sdk" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win -j"$(nproc)" --target vorn vorn-setup vorn-harness vorn_unit_tests
