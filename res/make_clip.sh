#!/bin/sh
# Draws the transfer clip (31 frames, 272 x 60, 15 per second): a page travelling from the
# server on the left to the folder on the right. Needs ImageMagick; the result is committed.
set -e
out=${1:-$(dirname "$0")/clip.gif}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
while [ $i -lt 31 ]; do
  x=$((48 + i * 5))
  y=$((30 - (i * (30 - i) / 20)))
  convert -size 272x60 xc:white \
    -fill '#3c6eb4' -draw 'rectangle 6,12 40,52' -fill '#9fc0ea' -draw 'rectangle 10,16 36,22' \
    -draw 'rectangle 10,26 36,32' -draw 'rectangle 10,36 36,42' \
    -fill '#e8b84a' -draw 'rectangle 226,24 266,52' -draw 'rectangle 226,18 244,24' \
    -fill white -stroke '#555555' -draw "rectangle $x,$y $((x + 16)),$((y + 20))" \
    -stroke '#999999' -draw "line $((x + 3)),$((y + 6)) $((x + 13)),$((y + 6))" \
    -draw "line $((x + 3)),$((y + 10)) $((x + 13)),$((y + 10))" \
    -draw "line $((x + 3)),$((y + 14)) $((x + 10)),$((y + 14))" \
    "$tmp/f$(printf %02d $i).png"
  i=$((i + 1))
done
convert -delay 1x15 -loop 0 "$tmp"/f*.png -colors 16 "$out"
