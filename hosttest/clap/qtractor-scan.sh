#!/usr/bin/env bash
# Qtractor's plug-in scanner, the one a Qtractor user's scan runs, reads a .clap the way the
# host will: it must find VT Clipper with two audio inputs and outputs, no MIDI, twelve
# parameters and an editor.   qtractor-scan.sh PATH.clap
set -euo pipefail
clap="$1"
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -n 1 || true)
if [ -z "$scanner" ]; then
    echo "SKIPPED: Qtractor's scanner is not installed (Debian: apt install qtractor)"
    exit 77
fi
# A host loads only plug-ins built for its own processor (ELF's e_machine, at byte 18).
machine() { od -An -tx2 -j18 -N2 "$1" | tr -d ' '; }
if [ "$(machine "$clap")" != "$(machine "$scanner")" ]; then
    echo "SKIPPED: $clap is built for another processor than Qtractor's scanner ($scanner); no host here can load it"
    exit 77
fi
found=$(echo "CLAP:$clap" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner")
echo "$found"
# CLAP|name|audio in:out|MIDI in:out|parameters in:out|flags|file|index|id
# GUI: Qtractor offers the plug-in's own editor only where its scan found one.
echo "$found" | grep -qF "CLAP|VT Clipper|2:2|0:0|12:0|GUI," || { echo "FAILED: not what the scanner should find in $clap"; exit 1; }
echo "$found" | grep -qF "|$clap|" || { echo "FAILED: the scanner names another file"; exit 1; }
