#!/bin/sh
# Draws the two bitmaps of the style sheet with ImageMagick, reproducibly (fixed seeds):
#   texture.jpg        a seamless dark grain around #2B2B2B behind dialogs and the views;
#   menubar-item.png   the 4 px blue bar under the selected menu-bar item.
# Run from anywhere: sh scripts/make-style-images.sh
set -e
img="$(cd "$(dirname "$0")/../resources/img" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Fine grain plus a faint, larger mottle; blurring with tiled edges keeps the tile seamless.
convert -size 256x256 -seed 11 xc:gray50 -attenuate 1 +noise Gaussian -colorspace Gray \
    -virtual-pixel tile -blur 0x12 -auto-level -evaluate multiply 0.035 "$tmp/mottle.png"
convert -size 256x256 -seed 12 xc:'#2B2B2B' -attenuate 0.5 +noise Gaussian -colorspace Gray \
    -virtual-pixel tile -blur 0x0.7 "$tmp/grain.png"
convert "$tmp/grain.png" "$tmp/mottle.png" -compose Plus -composite \
    -evaluate subtract 1.75% -strip -quality 92 "$img/texture.jpg"

# Light at the top edge, deeper below, so the bar reads as a lit tab edge.
convert -size 16x4 gradient:'#6FB6F4-#307AD3' -strip "$img/menubar-item.png"
