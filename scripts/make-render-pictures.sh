#!/usr/bin/env bash
# Draws the render pictures shown in the README with the render tool itself:
#   scripts/make-render-pictures.sh [BUILD]   (default build/release; the tool must be built)
#   docs/render-song.png     the demo song clipped to -1 dBTP
#   docs/render-codecs.png   a loud master whose decodes go over the limit, each codec's overs marked
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build/release}"
tool="$build/tools/vt-clipper-render"
[ -x "$tool" ] || { echo "make-render-pictures: no render tool in $build (build it first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" --write-demo "$work/song.wav" --song >/dev/null
"$tool" "$work/song.wav" "$work/master.wav" drive=6 ceiling=-1 match=Off --true-peak -1 \
    --plot "$root/docs/render-song.png" >/dev/null
"$tool" "$work/song.wav" "$work/loud.wav" mode=Multiband drive=10 ceiling=-0.1 match=Off --true-peak -1 \
    --codec-check streaming --plot "$root/docs/render-codecs.png" >/dev/null
echo "make-render-pictures: wrote docs/render-song.png and docs/render-codecs.png" >&2
