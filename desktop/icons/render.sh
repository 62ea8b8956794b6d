#!/usr/bin/env bash
# Renders icon.svg into the five icon files committed beside it. Run by hand after changing the
# drawing; the build only reads the results. Needs librsvg2-bin, icnsutils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert --width "$1" --height "$1" --format png icon.svg --output "$2"; }

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

for size in 16 48 256 512; do render "$size" "$work/$size.png"; done
png2icns icon.icns 32x32.png 128x128.png 128x128@2x.png "$work/512.png" >/dev/null
convert "$work/16.png" 32x32.png "$work/48.png" "$work/256.png" icon.ico

# The window icon is decoded from the 32×32 rendering and must have no transparent pixel.
if [ "$(convert 32x32.png -alpha extract -format '%[fx:minima]' info:)" != "1" ]; then
  echo "32x32.png is not fully opaque" >&2
  exit 1
fi
