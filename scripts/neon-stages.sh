#!/usr/bin/env bash
# The wide stages of an aarch64 build are NEON code: counts, in each stage's object, the float
# arithmetic on whole vector registers (four floats or two doubles at once) and fails where a
# stage has none, as it would if the vector layer fell back to one value at a time.
#   scripts/neon-stages.sh OBJDUMP OBJECT ...
# OBJDUMP: the build's own (aarch64-linux-gnu-objdump in the cross build); the objects: the
# shared code's (others are passed over).
set -euo pipefail
objdump=$1
shift
command -v "$objdump" >/dev/null || { echo "neon-stages: $objdump is missing" >&2; exit 1; }

# The stages that run through xsimd: the half-band stages, the band filters (in doubles), the
# band shaper's stereo runs, the inter-sample peak reader and the true-peak meter's readings, the
# long interpolator, the true-peak limiter's pulses and detector, and the clip loop.
stages=(HalfBandStage BandFilterBank BandShaperStereo InterSamplePeak TruePeakMeterKernel LongInterpolator
    TruePeakLimiterPulses TruePeakLimiterDetector ClipLoop)
status=0
for stage in "${stages[@]}"; do
    object=""
    for o in "$@"; do
        case "$o" in */"$stage".cpp.o) object=$o ;; esac
    done
    if [ -z "$object" ]; then
        echo "neon-stages: no object for $stage among the ones given" >&2
        status=1
        continue
    fi
    count=$("$objdump" -d --no-show-raw-insn "$object" \
        | grep -cE '\bf(add|sub|mul|div|max|min|abs|neg|cmeq|cmge|cmgt|addp)\s+v[0-9]+\.(4s|2d)' || true)
    printf '%-24s %5d vector float instructions\n' "$stage" "$count"
    [ "$count" -gt 0 ] || { echo "neon-stages: $stage has no NEON arithmetic" >&2; status=1; }
done
exit $status
