#!/usr/bin/env bash
# The objects built for AVX on x86-64 share no code with the rest: none defines a weak symbol
# (an inline function, a template's instance) that another object of the shared code defines
# too, of which the linker would keep one copy for the whole program, perhaps the AVX one, run
# then on processors without AVX. Weak symbols only the AVX objects define (xsimd's eight-wide
# types) are theirs alone.
#   scripts/avx-objects.sh NM OBJECT ...
# NM: the build's own; the objects: the shared code's.
set -euo pipefail
nm=$1
shift
command -v "$nm" >/dev/null || { echo "avx-objects: $nm is missing" >&2; exit 1; }

sources=(WideSums HalfBandWide BandShaperWide)
avx=()
others=()
for o in "$@"; do
    base=$(basename "$o" .cpp.o)
    if [[ " ${sources[*]} " == *" $base "* ]]; then
        avx+=("$o")
    else
        others+=("$o")
    fi
done
if [ "${#avx[@]}" -ne "${#sources[@]}" ]; then
    echo "avx-objects: expected the objects of ${sources[*]}, found ${#avx[@]}" >&2
    exit 1
fi

# What the other objects define, strong or weak.
defined=$(mktemp)
trap 'rm -f "$defined"' EXIT
"$nm" --defined-only "${others[@]}" 2>/dev/null | awk 'NF >= 3 { print $3 }' | sort -u >"$defined"

status=0
for o in "${avx[@]}"; do
    shared=$("$nm" --defined-only "$o" | awk '$2 ~ /^[WVuiw]$/ && $3 !~ /^DW\.ref\./ { print $3 }' | sort -u \
        | comm -12 - "$defined")
    if [ -n "$shared" ]; then
        echo "avx-objects: $(basename "$o") defines code the rest defines too:" >&2
        echo "$shared" | c++filt >&2
        status=1
    else
        printf '%-20s shares no code\n' "$(basename "$o")"
    fi
done
exit $status
