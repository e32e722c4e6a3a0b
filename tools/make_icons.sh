#!/usr/bin/env bash
# Draws the program icons (a teal rounded square with a white "V") into icons/. The build links
# the PNGs into the executable, so the program needs no icon files at run time. Run again after
# changing the drawing and commit the results.
#
#   tools/make_icons.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/icons"
mkdir -p "$out"

# Everything is drawn on a 1024 canvas and scaled down, so all sizes share one shape.
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
convert -size 1024x1024 xc:none \
  -fill '#0f766e' -draw 'roundrectangle 32,32 991,991 208,208' \
  -stroke white -strokewidth 120 -fill none -draw 'stroke-linejoin round stroke-linecap round polyline 296,300 512,740 728,300' \
  "$master"

for size in 32 128 256; do
  name="${size}x${size}.png"
  [ "$size" = 256 ] && name="128x128@2x.png"
  convert "$master" -filter Lanczos -resize "${size}x${size}" -depth 8 -strip -define png:exclude-chunks=date,time "$out/$name"
done
convert "$master" -depth 8 -define icon:auto-resize=256,128,64,48,32,16 -strip "$out/icon.ico"

echo "icons written to $out"
