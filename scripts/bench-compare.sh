#!/usr/bin/env bash
# Two commits' benchmarks against each other: each built in a worktree of its own (Release, the
# benchmarks only), then run in turns, old and new, ROUNDS times (the order alternating, each run
# randomly interleaved), and each case's ratio printed, new over old, as the median over rounds.
#
#   scripts/bench-compare.sh OLD NEW [FILTER]     e.g. scripts/bench-compare.sh HEAD~1 HEAD 'Full|Multiband'
#
# ROUNDS (8) rounds; CORES (one core: 2) is what the runs are pinned to, BUILD_CORES what the builds
# use. The worktrees and their builds stay in build/compare, so a second comparison rebuilds little.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: scripts/bench-compare.sh OLD NEW [FILTER]" >&2; exit 2; }
filter=${3:-.}
rounds=${ROUNDS:-8}
cores=${CORES:-2}
work="$root/build/compare"
mkdir -p "$work"

build() {
    local rev sha tree
    rev=$1
    sha=$(git -C "$root" rev-parse --verify "$rev^{commit}") || { echo "no commit $rev" >&2; exit 2; }
    tree="$work/$sha"
    [ -d "$tree" ] || git -C "$root" worktree add --detach "$tree" "$sha" >&2
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_TESTS=OFF \
        -DVT_BUILD_BENCHMARKS=ON -DVT_JUCE_DIR="$root/third_party/juce" \
        -DVT_CLAP_INCLUDE_DIR="$root/third_party/clap/include" >&2
    ${BUILD_CORES:+taskset -c "$BUILD_CORES"} cmake --build "$tree/build" --target vt_bench >&2
    echo "$tree/build/benchmarks/vt_bench"
}

old=$(build "$1")
new=$(build "$2")
runs="$work/runs"
rm -rf "$runs"
mkdir -p "$runs"
for ((r = 0; r < rounds; ++r)); do
    order=(old new)
    ((r % 2)) && order=(new old)
    for which in "${order[@]}"; do
        bench=$old
        [ "$which" = new ] && bench=$new
        taskset -c "$cores" "$bench" --benchmark_filter="$filter" --benchmark_format=json \
            --benchmark_out="$runs/$which-$r.json" --benchmark_out_format=json >/dev/null 2>&1
    done
done
python3 - "$runs" "$1" "$2" <<'PY'
import glob, json, os, statistics, sys
runs, old, new = sys.argv[1:]
def times(which):
    per = {}
    for f in sorted(glob.glob(os.path.join(runs, which + "-*.json"))):
        for b in json.load(open(f))["benchmarks"]:
            if b.get("run_type") == "iteration":
                per.setdefault(b["name"], []).append(b["cpu_time"])
    return per
a, b = times("old"), times("new")
print(f"new ({new}) over old ({old}), CPU time, median of {min(len(v) for v in a.values())} rounds:")
for name in a:
    if name in b:
        ratios = [n / o for o, n in zip(a[name], b[name])]
        print(f"  {name:40s} {statistics.median(ratios):6.3f}  (rounds {min(ratios):.3f} to {max(ratios):.3f})")
PY
