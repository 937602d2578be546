#!/usr/bin/env bash
# Exports sines through VT Clipper in Ardour (Debian's ardour package, headless: ardour7-lua and
# ardour7-export), LV2 and VST3, with bounces at 16x and as heard, and measures each export's
# audible aliasing, sample peak and alignment:
#   hosttest/ardour/export-table.sh [BUILD_DIR]    (default build/release)
# Runs in a temporary home, so the user's Ardour settings and plug-in folders are not touched.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
command -v ardour7-lua >/dev/null && command -v ardour7-export >/dev/null \
    || { echo "export-table: needs Debian's ardour package (apt-get install ardour)" >&2; exit 1; }
artefacts=$(find "$build/VTClipper_artefacts" -maxdepth 1 -mindepth 1 -type d -name '[DR]e*' | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.config/ardour7/scripts"
cp -r "$artefacts/LV2/VT Clipper.lv2" "$HOME/.lv2/"
cp -r "$artefacts/VST3/VT Clipper.vst3" "$HOME/.vst3/"
cp "$here/test-sine.lua" "$HOME/.config/ardour7/scripts/"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/VT Clipper.vst3" >/dev/null 2>&1
g++ -O2 -I"$root" -o "$work/measure" "$here/measure.cpp" -lfftw3

# drive 12 dB into a -6 dB ceiling, soft 25 %, match off; and below the knee, drive 0
clipped="drive=12 ceiling=-6 soft=25 match=0 mode=0"
quiet="drive=0 ceiling=-0.3 soft=25 match=0 mode=0"
python3 "$here/state.py" clip-16x 16 $clipped
python3 "$here/state.py" clip-heard 4 $clipped
python3 "$here/state.py" quiet-16x 16 $quiet
python3 "$here/state.py" quiet-heard 4 $quiet

# export TYPE PRESET HZ ADVANCE OUT: the sine reads the transport ahead by the track's latency,
# as Ardour reads a region ahead, so that the exports line up with the timeline.
export_one() {
    local type=$1 preset=$2 hz=$3 advance=$4 out=$5 session="$work/s-$1-$2-$3"
    VT_DIR=$session VT_RATE=48000 VT_FREQ=$hz VT_ADVANCE=$advance VT_TYPE=$type \
        VT_PRESET=$([ "$type" = LV2 ] && echo "$preset") ardour7-lua "$here/session.lua" >"$session.log" 2>&1
    python3 - "$session/bounce.ardour" "$preset" <<'PY'
import base64, os, re, sys
path, preset = sys.argv[1], sys.argv[2]
s = open(path).read()
# Ardour saves a Lua processor inactive here, and a session made by script has no session range.
s = s.replace('name="VT Test Sine" active="0"', 'name="VT Test Sine" active="1"')
s = s.replace('<Locations/>', '<Locations><Location id="99999" name="session" start="a0" end="a564480000"'
              ' flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>')
# A VST3's state is the preset's bytes in the chunk Ardour keeps in the session.
if 'type="vst3"' in s:
    blob = open(os.path.expanduser(f"~/.vst3/presets/Vantrel Audio/VT Clipper/{preset}.vstpreset"), "rb").read()
    s = re.sub(r'<chunk>[^<]*</chunk>', '<chunk>' + base64.b64encode(blob).decode() + '</chunk>', s)
    s = re.sub(r'\s*<Port id="\d+" value="[^"]*"/>', '', s)
open(path, 'w').write(s)
PY
    ardour7-export -b float -o "$out" "$session" bounce >"$session.export.log" 2>&1 \
        || echo "  (ardour7-export exited with $?, see $session.export.log)"
}

for type in LV2 VST3; do
    for hz in 2500 5000 9000; do
        export_one "$type" clip-16x "$hz" 204 "$work/$type-16x-$hz.wav"
        export_one "$type" clip-heard "$hz" 60 "$work/$type-heard-$hz.wav"
        "$work/measure" "$work/$type-16x-$hz.wav" "$hz" "$work/$type-heard-$hz.wav"
        "$work/measure" "$work/$type-heard-$hz.wav" "$hz"
    done
    export_one "$type" quiet-16x 1000 204 "$work/$type-quiet-16x.wav"
    export_one "$type" quiet-heard 1000 60 "$work/$type-quiet-heard.wav"
    "$work/measure" "$work/$type-quiet-16x.wav" 1000 "$work/$type-quiet-heard.wav"
done
