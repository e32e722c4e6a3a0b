#!/usr/bin/env bash
# The Debian package as a user's machine would get it: made with CPack from the build folder,
# its file list and control fields checked, its dependencies compared with the libraries the
# program links, then the desktop entry, the AppStream metadata and the whole package through
# desktop-file-validate, appstreamcli and lintian (which fails the check only on errors; its
# warnings are printed).
#
#   package.sh <build dir>
set -uo pipefail
build=${1:?usage: package.sh <build dir>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  die "cpack failed: $(tail -n 20 "$work/cpack.log")"
debs=("$work"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || die "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# --- contents: exactly these files, owned by root, with these modes --------------------------------
app=pub.vorn.client
expected="-rw-r--r-- ./usr/share/applications/$app.desktop
-rw-r--r-- ./usr/share/doc/vorn/changelog.gz
-rw-r--r-- ./usr/share/doc/vorn/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/$app.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/$app.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/$app.png
-rw-r--r-- ./usr/share/man/man1/vorn.1.gz
-rw-r--r-- ./usr/share/metainfo/$app.metainfo.xml
-rwxr-xr-x ./usr/bin/vorn"
dpkg-deb -c "$deb" >"$work/contents" || die "dpkg-deb cannot list the package"
actual=$(awk '$1 !~ /^d/ {print $1, $6}' "$work/contents" | sort -k2)
expected=$(sort -k2 <<<"$expected")
[ "$actual" = "$expected" ] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
awk '$2 != "root/root" {print}' "$work/contents" | grep -q . && fail "files not owned by root: $(awk '$2 != "root/root"' "$work/contents")"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' "$work/contents" | grep -q . && fail "folders with other modes than 755"

dpkg-deb -x "$deb" "$work/root" || die "dpkg-deb cannot unpack the package"
root=$work/root
file -b "$root/usr/bin/vorn" | grep -q ', stripped' || fail "the program is not stripped: $(file -b "$root/usr/bin/vorn")"
for size in 32 128 256; do
  dims=$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
  [[ $dims == *"PNG image data, $size x $size,"* ]] || fail "the ${size}x$size icon is: $dims"
done

# --- control fields ----------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vorn ] || fail "package name $(field Package)"
[ "$(field Version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "version $(field Version) is not the project's"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
# Depends must name exactly the packages that ship the libraries the program links directly.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sed '/^$/d' | sort -u)
linked=$(objdump -p "$build/vorn" | awk '$1 == "NEEDED" {print $2}' | while read -r soname; do
  path=$(ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64/ {print $NF; exit}')
  [ -n "$path" ] || { echo "?$soname"; continue; }
  dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || echo "?$soname"
done | sed 's/:.*//' | sort -u)
[ -n "$depends" ] || fail "the package has no dependencies"
[ "$depends" = "$linked" ] ||
  fail "Depends is not the linked libraries' packages:"$'\n'"$(diff <(echo "$linked") <(echo "$depends"))"

# --- the desktop entry and its links -------------------------------------------------------------------
desktop=$root/usr/share/applications/$app.desktop
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "vorn %u" ] || fail "Exec=$(entry Exec), expected \"vorn %u\""
[ "$(entry Icon)" = "$app" ] || fail "Icon=$(entry Icon), expected $app"
[[ ";$(entry MimeType);" == *";x-scheme-handler/vorn;"* ]] || fail "no x-scheme-handler/vorn in MimeType=$(entry MimeType)"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metadata does not launch $app.desktop"
grep -q "<id>$app</id>" "$root/usr/share/metainfo/$app.metainfo.xml" || fail "the metadata's id is not $app"

# --- the validators ------------------------------------------------------------------------------------
echo "--- desktop-file-validate"
desktop-file-validate "$desktop" || fail "desktop-file-validate found problems"
echo "--- appstreamcli validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "appstreamcli found problems"
echo "--- lintian"
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian"
[ "${PIPESTATUS[0]}" = 0 ] || fail "lintian found errors"
grep -q '^E: ' "$work/lintian" && fail "lintian reported errors"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: passed"
