#!/usr/bin/env bash
# Renders packaging/icons/quillmark.svg into the PNG sizes the hicolor theme and the program's window icon
# use. The PNGs are committed, so a build needs no SVG renderer: run this again after changing the SVG.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" quillmark.svg -o "hicolor/${size}x${size}/apps/quillmark.png"
done
