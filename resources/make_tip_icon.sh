#!/bin/sh
# Draws the 16 x 16 information icon shown in front of a balloon tip's text.
# Usage: make_tip_icon.sh [output.png]   (needs ImageMagick's convert)
set -eu
out=${1:-$(dirname "$0")/tip.png}
convert -size 64x64 xc:none -fill "#2f6fd6" -draw "circle 32,32 32,2" \
  -fill white -draw "circle 32,17 32,11" -draw "roundrectangle 27,26 37,52 3,3" \
  -resize 16x16 -strip "PNG32:$out"
