#!/usr/bin/env bash
# Builds the static Windows libraries the host links (OpenSSL, libcurl, libsodium) with
# mingw-w64 from Debian's own source packages, plus the single-header cpp-httplib the tests'
# fake servers use, into a folder outside the checkout keyed by the versions built. A second
# run with the same versions reuses that folder. Prints the folder on its last line.
#
#   VORN_WINDOWS_DEPS_CACHE  where the keyed folders live (default /var/cache/vorn/windows-deps)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cache_root=${VORN_WINDOWS_DEPS_CACHE:-/var/cache/vorn/windows-deps}
triple=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$cache_root/sources"

say() { printf 'windows-deps: %s\n' "$*" >&2; }

# Debian's sources are reachable once apt knows a deb-src entry for the suites it installs from.
ensure_source_index() {
  # (grep -c reads to the end: grep -q would stop apt-cache with SIGPIPE under pipefail)
  if apt-cache showsrc openssl 2>/dev/null | grep -c '^Version:' >/dev/null; then return; fi
  say "adding a deb-src entry for bookworm"
  cat >/etc/apt/sources.list.d/vorn-deb-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -q >&2
}

# The unpacked source of a package, newest listed version first. A listed version is not always
# downloadable (the mirror can be ahead of the index), so each is tried in turn; what was
# fetched once is kept under sources/ and found again without the network.
fetch_source() {
  local pkg=$1 version dir
  for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vru); do
    dir="$cache_root/sources/$pkg-$version"
    if [ -f "$dir/.unpacked" ]; then
      echo "$version"
      return
    fi
  done
  for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vru); do
    dir="$cache_root/sources/$pkg-$version"
    rm -rf "$dir" && mkdir -p "$dir"
    say "fetching the source of $pkg $version"
    if (cd "$dir" && apt-get source -q --only-source "$pkg=$version" >&2); then
      touch "$dir/.unpacked"
      echo "$version"
      return
    fi
    say "$pkg $version could not be fetched; trying the previous version"
    rm -rf "$dir"
  done
  say "no source of $pkg could be fetched"
  return 1
}

source_tree() { # the unpacked tree inside sources/<pkg>-<version>
  find "$cache_root/sources/$1-$2" -mindepth 1 -maxdepth 1 -type d | head -n1
}

ensure_source_index
openssl_v=$(fetch_source openssl)
curl_v=$(fetch_source curl)
sodium_v=$(fetch_source libsodium)
httplib_v=$(fetch_source cpp-httplib)
gcc_v=$($triple-gcc-posix -dumpversion)
key="openssl-${openssl_v}_curl-${curl_v}_sodium-${sodium_v}_httplib-${httplib_v}_mingw-gcc-${gcc_v}"
key=${key//[:~]/-}
prefix="$cache_root/$key"
if [ -f "$prefix/.complete" ]; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

build_openssl() {
  local src
  src=$(source_tree openssl "$openssl_v")
  cp -a "$src" "$work/openssl"
  say "building OpenSSL $openssl_v"
  (cd "$work/openssl" &&
    ./Configure mingw64 --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib \
      no-shared no-tests no-module >&2 &&
    make -j"$jobs" build_libs >&2 && make install_dev >&2)
}

build_sodium() {
  local src
  src=$(source_tree libsodium "$sodium_v")
  cp -a "$src" "$work/sodium"
  say "building libsodium $sodium_v"
  (cd "$work/sodium" &&
    { [ -x configure ] || ./autogen.sh -s >&2; } &&
    ./configure --host=$triple --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking >&2 &&
    make -j"$jobs" >&2 && make install >&2)
}

build_curl() {
  local src
  src=$(source_tree curl "$curl_v")
  say "building libcurl $curl_v"
  # HTTP(S) only, over the OpenSSL above; zlib from Debian's mingw package, linked statically.
  cmake -S "$src" -B "$work/curl" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DVORN_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER= -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include \
    -DENABLE_UNICODE=ON >&2
  cmake --build "$work/curl" -j"$jobs" >&2
  cmake --install "$work/curl" >&2
}

install_httplib() {
  local src
  src=$(source_tree cpp-httplib "$httplib_v")
  # The one-header form: Debian's binary package splits it around a shared library that does
  # not exist for Windows.
  install -D -m 0644 "$src/httplib.h" "$prefix/include/httplib.h"
}

build_openssl
build_sodium
build_curl
install_httplib
touch "$prefix/.complete"
# Older keyed folders are what earlier versions left; the sources stay for a return.
find "$cache_root" -mindepth 1 -maxdepth 1 -type d ! -name sources ! -name "$key" ! -name "build.*" \
  -exec rm -rf {} +
say "built $prefix"
echo "$prefix"
