#!/usr/bin/env bash
# Redraws resources/logo.png (360 x 360, 8-bit RGBA): a clipped wave in a ring.
# Needs ImageMagick (apt-get install imagemagick); the result is committed. The editor draws the
# same figure as lines and curves where the window is too large for the picture
# (source/vt/editor/LogoFigure.cpp): a change here belongs there too.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/resources/logo.png"

# A sine whose peaks are flattened by a soft clip, as short line segments.
wave=$(awk 'BEGIN {
    for (i = 0; i <= 200; i++) {
        x = 60 + i * 1.2; s = 1.6 * sin(i / 200 * 2 * 3.14159265 * 1.5);
        a = s < 0 ? -s : s; c = a < 0.6 ? a : 0.6 + 0.4 * (1 - exp(-(a - 0.6) / 0.4));
        y = 180 - (s < 0 ? -c : c) * 70; if (i) printf "line %.1f,%.1f %.1f,%.1f ", px, py, x, y; px = x; py = y } }')

convert -size 360x360 xc:none \
    -fill '#10131c' -stroke '#19f0d8' -strokewidth 10 -draw "circle 180,180 180,12" \
    -fill none -stroke '#3d8bff' -strokewidth 3 -draw "line 60,110 300,110" -draw "line 60,250 300,250" \
    -stroke '#19f0d8' -strokewidth 12 -draw "stroke-linecap round $wave" \
    -define png:color-type=6 -define png:bit-depth=8 "PNG32:$out"
echo "wrote $out"
