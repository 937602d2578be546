#!/usr/bin/env bash
# Loads the built LV2 bundle in Ardour (Debian's ardour package, headless through ardour7-lua)
# and checks the descriptors Ardour builds for its parameters, which the plug-in publishes as
# patch properties: each listed, with its name, range and default, and no error from Ardour.
#   parameters.sh BUNDLE.lv2
# Ardour 7.3 reads a property's rdfs:label, lv2:default, lv2:minimum, lv2:maximum, units:unit and
# range type, but neither its lv2:portProperty nor its lv2:scalePoint (it reads those on control
# ports only), so its descriptors of the choices say no enumeration and hold no scale points
# whatever the bundle says; what it says of that is printed, not checked. Runs in a temporary
# home, so the user's Ardour settings and plug-in folders are not touched.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bundle=$(cd "$1" && pwd)
command -v ardour7-lua >/dev/null || { echo "SKIPPED: ardour7-lua is not installed (Debian: apt install ardour)"; exit 77; }

work=$(mktemp -d /tmp/vt-ardour-parameters.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.lv2"
cp -R "$bundle" "$HOME/.lv2/"
VT_DIR="$work/session" timeout 120 ardour7-lua "$here/parameters.lua" >"$work/log" 2>&1 && status=0 || status=$?
cat "$work/log"
[ "$status" -eq 0 ] || { echo "FAILED: ardour7-lua exited with $status"; exit 1; }
# NAME LABEL LOWER UPPER DEFAULT, as Ardour holds them (JUCE writes the ceiling's -0.3 so).
expected="bypass Bypass 0 1 0
mode Mode 0 1 0
shape Shape 0 1 1
drive Drive 0 18 0
ceiling Ceiling -24 0 -0.299999
soft Soft 0 100 25
low Low 0 200 100
mid Mid 0 200 100
high High 0 200 100
match Match 0 1 1
mix Mix 0 100 100
out Output -24 12 0"
found=$(grep -E '^[a-z]+ [A-Za-z]+ ' "$work/log" | cut -d ' ' -f 1-5)
if [ "$found" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$found") || true
    echo "FAILED: Ardour's parameters are not the plug-in's (expected <, found >)"
    exit 1
fi
if grep -iE '^\[?(error|warning)\]?:?' "$work/log" | grep -v 'Falling back to Reasonable Synth'; then
    echo "FAILED: Ardour reports trouble with the bundle"
    exit 1
fi
echo "Ardour: the twelve parameters, each with its name, range and default"
