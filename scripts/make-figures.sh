#!/usr/bin/env bash
# Makes the figures of docs/measurements.md from a Release build, with Debian's matplotlib:
#   scripts/make-figures.sh [BUILD] [FIGURE ...]
# BUILD defaults to build/release (scripts/run.sh makes it); FIGURE is any of aliasing,
# rate-conversion, codecs, cpu, bypass, render (default: all). The PNGs go to docs/figures,
# and docs/render-*.png for the render pictures.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"
if [ $# -gt 0 ] && [ -d "$1" ]; then
    build=$(cd "$1" && pwd)
    shift
fi
[ -x "$build/tools/vt-clipper-render" ] || { echo "make-figures: no render tool in $build (build it first: scripts/run.sh)" >&2; exit 1; }

missing=()
for p in python3-matplotlib python3-numpy sox; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

figures=("$@")
[ ${#figures[@]} -gt 0 ] || figures=(aliasing rate-conversion codecs cpu bypass render)
for f in "${figures[@]}"; do
    if [ "$f" = render ]; then
        "$root/scripts/make-render-pictures.sh" "$build"
    else
        /usr/bin/python3 "$root/scripts/figures.py" "$f" "$build" "$root/docs/figures"
    fi
done
