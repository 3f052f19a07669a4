#!/bin/sh
# Draws the busy animation shown while the version check runs: twelve dots on
# a ring, a bright head with a fading tail that moves one step per frame.
# 128 x 128, 12 frames, looping forever, transparent background.
# Usage: make_busy_gif.sh [output.gif]   (needs ImageMagick's convert)
set -eu
out=${1:-$(dirname "$0")/busy.gif}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frame=0
while [ "$frame" -lt 12 ]; do
  # One "-fill colour -draw circle" pair per dot; dot i is (frame - i) mod 12
  # steps behind the head and fades with that distance.
  draw=$(awk -v f="$frame" 'BEGIN {
    pi = atan2(0, -1)
    for (i = 0; i < 12; i++) {
      behind = (f - i + 12) % 12
      a = i * pi / 6 - pi / 2
      x = 64 + 44 * cos(a); y = 64 + 44 * sin(a)
      r = 9 - behind * 0.35
      shade = int(30 + behind * 17)
      if (shade > 215) shade = 215
      printf "-fill \"#%02x%02x%02x\" -draw \"circle %.1f,%.1f %.1f,%.1f\" ", \
             shade * 0.55, shade * 0.8, 200 + shade * 0.2, x, y, x + r, y
    }
  }')
  eval convert -size 128x128 xc:none $draw "$work/frame$(printf %02d "$frame").png"
  frame=$((frame + 1))
done
convert -delay 8 -loop 0 -dispose background "$work"/frame*.png "$out"
