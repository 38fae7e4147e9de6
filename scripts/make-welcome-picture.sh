#!/bin/sh
# Draws the welcome dialog's picture with ImageMagick: the sample coffee photo cut to 4:3 and
# shrunk to 300 x 225, with one green keep stroke across the cup and a red remove stroke on the
# table at each side, painted as the marker paints them (round ends, 60 % opaque).
# Run from anywhere: sh scripts/make-welcome-picture.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Coordinates are those of the 533 x 400 cut, taken from x = 14 of the 600 x 400 photo.
convert "$root/samples/coffee.png" -crop 533x400+14+0 +repage "$tmp/photo.png"
convert -size 533x400 xc:none -fill none -strokewidth 18 \
    -draw "stroke-linecap round stroke-linejoin round
           stroke #00FF00 path 'M 105 275 C 140 225, 185 200, 225 225 S 320 255, 365 210 S 420 215, 440 265'
           stroke #FF0000 path 'M 34 40 C 52 110, 22 180, 40 250 S 58 330, 36 380'
           stroke #FF0000 path 'M 498 30 C 484 100, 512 170, 494 240 S 478 320, 500 385'" \
    -channel A -evaluate multiply 0.6 +channel "$tmp/strokes.png"
convert "$tmp/photo.png" "$tmp/strokes.png" -compose Over -composite \
    -resize 300x225! -strip -quality 90 "$root/resources/img/step2.jpg"
