#!/usr/bin/env bash
# Rebuilds the image fixtures in this folder with ImageMagick 6 (Debian's `imagemagick`).
# Run from anywhere; the files are committed, so the tests never need ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert   # ImageMagick itself, not a wrapper that may sit earlier on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# two-pages.tif: a two-page TIFF whose pages differ in size, pixel type and content.
#   page 1: 40 × 30, 8-bit gray, white with a black square over columns 2…11, rows 2…11
#   page 2: 30 × 50, colour palette, white with a dark blue block over columns 10…19,
#           rows 20…39
"$convert" -size 40x30 xc:white -fill black -draw "rectangle 2,2 11,11" -type Grayscale -depth 8 "$tmp/page1.png"
"$convert" -size 30x50 xc:white -fill "rgb(0,0,128)" -draw "rectangle 10,20 19,39" "$tmp/page2.png"
# No type settings here: they would apply to both pages; each page keeps its own.
"$convert" "$tmp/page1.png" "$tmp/page2.png" -compress lzw two-pages.tif
