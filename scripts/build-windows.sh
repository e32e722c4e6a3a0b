#!/usr/bin/env bash
# Builds Vorn's host core for 64-bit Windows: build-win/vorn-harness.exe and the unit tests,
# cross-compiled with mingw-w64 and linked statically (only the system's DLLs beside them).
# Installs the toolchain and Wine when missing; the libraries come from scripts/windows-deps.sh,
# which reuses its cache folder (/var/cache/vorn/windows-deps) when the versions are unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev wine wine64 googletest dpkg-dev autoconf automake libtool make perl)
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
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DVORN_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win -j"$(nproc)" --target vorn-harness vorn_unit_tests
