#!/usr/bin/env bash
# Draws assets/banner.png and assets/icon.png in the window's palette with ImageMagick.
# Run again after changing the palette; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
accent='#5562f6' accent_h='#4651d6' warn='#f0b232' ok='#23a55a'
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# A marigold: twelve petals around a darker heart, drawn at 2x and scaled down.
flower() {  # size out.png
  local s=$1 c=$(( $1 / 2 )) r=$(( $1 * 30 / 100 )) pr=$(( $1 * 15 / 100 ))
  local draw=() a x y
  for a in 0 30 60 90 120 150 180 210 240 270 300 330; do
    x=$(awk -v c="$c" -v r="$r" -v a="$a" 'BEGIN{printf "%d", c + r * cos(a * 3.14159265 / 180)}')
    y=$(awk -v c="$c" -v r="$r" -v a="$a" 'BEGIN{printf "%d", c + r * sin(a * 3.14159265 / 180)}')
    draw+=(-draw "circle $x,$y $((x + pr)),$y")
  done
  convert -size "${s}x${s}" xc:none -fill "$warn" "${draw[@]}" \
    -fill '#e07b1a' -draw "circle $c,$c $((c + r * 80 / 100)),$c" \
    -fill "$ok" -draw "circle $c,$c $((c + r * 30 / 100)),$c" "$2"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
flower 240 "$tmp/flower.png"

# Banner: 600 x 160, shown at the window's width (300 at 96 dpi).
convert -size 600x160 gradient:"$accent"-"$accent_h" \
  \( "$tmp/flower.png" -resize 120x120 \) -geometry +28+20 -composite \
  -font "$font" -fill white -pointsize 46 -annotate +170+92 'Quellmarigold' \
  -fill '#dfe2ff' -pointsize 20 -annotate +174+128 'Torunaveli for Discord' \
  -depth 8 -strip assets/banner.png

# Icon: 256 x 256, a rounded square with the flower.
convert -size 256x256 xc:none -fill "$accent" -draw 'roundrectangle 8,8 247,247 48,48' \
  \( "$tmp/flower.png" -resize 200x200 \) -geometry +28+28 -composite \
  -depth 8 -strip assets/icon.png
echo 'assets/banner.png and assets/icon.png written'
