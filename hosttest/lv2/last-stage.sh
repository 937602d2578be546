#!/usr/bin/env bash
# The last stage against x42-dpl's true-peak mode: the same loud material through both, in one
# LV2 host (lv2-measure.cpp), read for true peak (4x by ffmpeg, 16x by true-peak.py and by sox),
# integrated loudness (ffmpeg) and the cost of the process loop, pinned to one core.
#
#   hosttest/lv2/last-stage.sh [WORK_DIR]
#
# Needs Debian's liblilv-dev, lilv-utils, x42-plugins, ffmpeg, sox, python3-numpy, fluidsynth and
# timgm6mb-soundfont, and a Release build's LV2 bundle (BUNDLE=... to use another).
# CORE (2) is the core the timed runs are pinned to, RUNS (5) how many of them a case gets.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-/tmp/lastStage}
bundle=${BUNDLE:-$root/build/test-release/VTClipper_artefacts/Release/LV2/VT Clipper.lv2}
core=${CORE:-2}
runs=${RUNS:-5}
ours=https://vantrel.audio/plugins/vt-clipper
mkdir -p "$work"

py=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import numpy' 2>/dev/null; then py=$candidate; break; fi
done
[ -n "$py" ] || { echo "no python3 with numpy (apt-get install python3-numpy)" >&2; exit 1; }
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 1; }
dpl=$(lv2ls | grep -x 'http://gareus.org/oss/lv2/dpl#stereo') \
    || { echo "x42-dpl is not installed (apt-get install x42-plugins)" >&2; exit 1; }

host=$work/lv2-measure
g++ -std=c++17 -O2 -Wall -o "$host" "$here/lv2-measure.cpp" $(pkg-config --cflags --libs lilv-0)

material=$work/material.wav
if [ ! -f "$work/material-f32.wav" ]; then
    python3 "$root/hosttest/codecs/make-material.py" "$material" --small --seconds 32 --rate 44100
    sox "$material" -e floating-point -b 32 "$work/material-f32.wav"
fi

# The true-peak ceiling is a setting of the state, not a parameter: a state that holds it alone
# leaves the parameters as the -c options set them.
tp_state=$(python3 "$here/state-string.py" encode \
    '<?xml version="1.0" encoding="UTF-8"?><VTClipper truePeakCeiling="on"/>')
ours_args=(--bundle "$bundle" -c drive 8 -c ceiling -1 -c match 0)
declare -A args
args[dpl-tp]="-c gain 8 -c threshold -1 -c truepeak 1 $dpl"
args[dpl-sp]="-c gain 8 -c threshold -1 -c truepeak 0 $dpl"
cases=(dpl-tp ours-tp ours-sp dpl-sp)

pin=()
run_case() { # CASE OUT.wav [host options...], run under ${pin[@]}
    local name=$1 out=$2
    shift 2
    case $name in
        ours-tp) "${pin[@]}" "$host" "$@" "${ours_args[@]}" --state-string "$ours:StateString" "$tp_state" \
                     $ours "$work/material-f32.wav" "$out" ;;
        ours-sp) "${pin[@]}" "$host" "$@" "${ours_args[@]}" $ours "$work/material-f32.wav" "$out" ;;
        *) "${pin[@]}" "$host" "$@" ${args[$name]} "$work/material-f32.wav" "$out" ;;
    esac
}

for name in "${cases[@]}"; do
    out=$work/$name.wav
    run_case "$name" "$out" --compensate-latency --print-state > "$work/$name.log"
    if [[ $name == ours-* ]]; then
        # what the plug-in holds after the run: the parameters given, and the ceiling asked for
        xml=$(python3 "$here/state-string.py" decode "$(awk -v k="$ours:StateString" '$2 == k { print $4 }' "$work/$name.log")")
        for want in 'id="drive" value="8.0"' 'id="ceiling" value="-1.0"' 'id="match" value="0.0"'; do
            grep -qF "$want" <<< "$xml" || { echo "$name: the plug-in did not take $want: $xml" >&2; exit 1; }
        done
        if [ "$name" = ours-tp ]; then grep -qF 'truePeakCeiling="on"' <<< "$xml"; else ! grep -qF truePeakCeiling <<< "$xml"; fi \
            || { echo "$name: unexpected ceiling in the state: $xml" >&2; exit 1; }
    fi
    # the timed runs: the same, pinned, the process loop timed by the host itself
    : > "$work/$name.times"
    pin=(taskset -c "$core")
    for ((i = 0; i < runs; ++i)); do
        run_case "$name" "$work/run.wav" | grep '^plugin=' >> "$work/$name.times"
    done
    pin=()

    "$py" "$here/true-peak.py" "$out" --skip 0.1 --middle "$work/$name-middle.wav" > "$work/$name.peaks"
    ffmpeg -nostats -hide_banner -i "$work/$name-middle.wav" \
        -af ebur128=peak=true:metadata=1,ametadata=print:file=- -f null - 2>/dev/null \
        | awk -F= '/true_peak=/ { v = $2 } END { printf "ffmpeg_true_peak_db=%.3f\n", 20 * log(v) / log(10) }' \
        >> "$work/$name.peaks"
    ffmpeg -nostats -hide_banner -i "$out" \
        -af ebur128=peak=true:metadata=1,ametadata=print:file=- -f null - 2>/dev/null \
        | awk -F= '/r128.I=/ { v = $2 } END { printf "integrated_lufs=%.2f\n", v }' >> "$work/$name.peaks"
    # sox at 16x (705.6 kHz), upsampled before the ends are cut: its -v band (95 %) and one to 99 %
    sox "$out" -n rate -v 705600 trim 0.1 -0.1 stats 2>&1 \
        | awk '/^Pk lev dB/ { printf "sox_true_peak16_db=%s\n", $4 }' >> "$work/$name.peaks"
    sox "$out" -n rate -v -b 99 705600 trim 0.1 -0.1 stats 2>&1 \
        | awk '/^Pk lev dB/ { printf "sox99_true_peak16_db=%s\n", $4 }' >> "$work/$name.peaks"
done

"$py" - "$work" "$core" "${cases[@]}" <<'EOF'
import statistics, sys
work, core, cases = sys.argv[1], sys.argv[2], sys.argv[3:]
labels = {"dpl-tp": "x42-dpl, true-peak mode", "ours-tp": "VT Clipper, true-peak ceiling",
          "ours-sp": "VT Clipper, sample-peak ceiling", "dpl-sp": "x42-dpl, sample-peak mode"}
def fields(line):
    return dict(kv.split("=", 1) for kv in line.split())
rows = {}
for name in cases:
    peaks = {}
    for line in open(f"{work}/{name}.peaks"):
        peaks.update(fields(line))
    times = [fields(line) for line in open(f"{work}/{name}.times")]
    cpu = statistics.median(float(t["cpu_s"]) for t in times)
    rows[name] = dict(peaks, cpu=cpu, rtf=statistics.median(float(t["rtf"]) for t in times),
                      wall=statistics.median(float(t["wall_s"]) for t in times),
                      spread=(min(float(t["cpu_s"]) for t in times), max(float(t["cpu_s"]) for t in times)),
                      latency=times[0]["latency"], runs=len(times))
print("| case | latency (frames) | true peak 4x, ffmpeg (dBTP) | true peak 16x (dBTP) | 16x, sox -v (dBTP) "
      "| 16x, sox -v -b 99 (dBTP) | over -1 dBTP, 16x (dB) | integrated (LUFS) "
      "| CPU s for the file (min-max) | wall s | real-time factor |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for name in cases:
    r = rows[name]
    tp16 = float(r["true_peak16_db"])
    print(f"| {labels[name]} | {r['latency']} | {float(r['ffmpeg_true_peak_db']):.2f} | {tp16:.3f} "
          f"| {r['sox_true_peak16_db']} | {r['sox99_true_peak16_db']} | {tp16 + 1:+.3f} "
          f"| {float(r['integrated_lufs']):.2f} | {r['cpu']:.3f} ({r['spread'][0]:.3f}-{r['spread'][1]:.3f}) "
          f"| {r['wall']:.3f} | {r['rtf']:.0f} |")
print(f"\nCPU, wall and real-time factor: the process loop alone, medians of {rows[cases[0]]['runs']} runs "
      f"pinned to core {core}; 16x: true-peak.py")
if "ours-tp" in rows and "dpl-tp" in rows:
    print(f"cost, VT Clipper with the true-peak ceiling / x42-dpl true-peak: {rows['ours-tp']['cpu'] / rows['dpl-tp']['cpu']:.2f}")
if "ours-sp" in rows and "dpl-tp" in rows:
    print(f"cost, VT Clipper sample-peak ceiling / x42-dpl true-peak: {rows['ours-sp']['cpu'] / rows['dpl-tp']['cpu']:.2f}")
EOF
