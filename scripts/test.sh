#!/usr/bin/env bash
# Set-up if needed, configure, build and run every test.
#   scripts/test.sh [--release] [ctest arguments ...]
# Debug by default; --release builds and tests what users run, in build/test-release.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
type=Debug
build="$root/build/test"
# Benchmarks time the Release build only; a Debug build of them would measure nothing.
benchmarks=OFF
if [ "${1:-}" = "--release" ]; then
    type=Release
    build="$root/build/test-release"
    benchmarks=ON
    shift
fi

source "$root/scripts/stage-times.sh"

"$root/scripts/setup.sh"

build_all() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVT_BUILD_BENCHMARKS="$benchmarks" \
        ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"} \
        && cmake --build "$build"
}
timed "build $type" build_all

# The hosted editors and the standalone app need a display; give them a virtual one
# when there is none.
cd "$build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    timed "tests $type" xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure "$@"
else
    timed "tests $type" ctest --output-on-failure "$@"
fi
