#!/usr/bin/env bash
# What each factory preset does to a reference mix made from real recordings: its loudness in
# and out, the output's true peak and the largest reduction, as a Markdown table.
#
#   scripts/preset-table.sh [REFERENCE.wav] [RENDER_TOOL]
#
# Without a reference it makes one (hosttest/codecs/make-material.py --small: 32 seconds of a
# sampled band at 44.1 kHz, peaking at -1 dBFS). The tool defaults to the Release build's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="${2:-$root/build/release/tools/vt-clipper-render}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
reference="${1:-}"
if [ -z "$reference" ]; then
    reference="$work/reference.wav"
    python3 "$root/hosttest/codecs/make-material.py" "$reference" --small --seconds 32 --rate 44100 >/dev/null
fi
echo "| preset | loudness in | loudness out | true peak out | largest reduction |"
echo "|---|---|---|---|---|"
"$tool" --list-presets | sed -n '/^factory presets:/,/^user presets/p' | grep '^  [^ ]' | sed 's/^  //' |
    while IFS= read -r name; do
        "$tool" "$reference" "$work/out.wav" --preset "$name" --json 2>/dev/null | python3 -c '
import json, sys
text = sys.stdin.read()
d = json.loads(text[text.index("{"):])
groups = d.get("max_group_reduction_db") or []
extra = " (low, mid, high " + ", ".join("%.1f" % g for g in groups) + ")" if groups and max(groups) > 0 else ""
print("| %s | %.1f LUFS | %.1f LUFS | %.2f dBTP | %.1f dB%s |" % (sys.argv[1], d["input_loudness_lufs"],
      d["output_loudness_lufs"], d["output_true_peak_dbtp"], d["max_reduction_db"], extra))' "$name"
    done
