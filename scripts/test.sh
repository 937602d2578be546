#!/usr/bin/env bash
# Set-up if needed, configure, build and run every test.
#   scripts/test.sh [--release | --arch arm64] [ctest arguments ...]
# Debug by default; --release builds and tests what users run, in build/test-release;
# --arch arm64 builds that for 64-bit ARM, in build/arm64, and runs the tests under qemu.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
type=Debug
build="$root/build/test"
# Benchmarks time the Release build only; a Debug build of them would measure nothing.
benchmarks=OFF
setup=()
cross=()
label=""
if [ "${1:-}" = "--release" ]; then
    type=Release
    build="$root/build/test-release"
    benchmarks=ON
    shift
elif [ "${1:-}" = "--arch" ]; then
    case "${2:-}" in
        arm64) ;;
        *) echo "test.sh: --arch takes arm64 (the machine's own is the default)" >&2; exit 2 ;;
    esac
    type=Release
    build="$root/build/arm64"
    # Built so that they run once under the emulator; the times they print there mean nothing.
    benchmarks=ON
    setup=(--arch arm64)
    cross=(--toolchain "$root/cmake/aarch64-linux-gnu.cmake")
    label=" arm64"
    shift 2
fi

source "$root/scripts/stage-times.sh"

"$root/scripts/setup.sh" "${setup[@]}"

build_all() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVT_BUILD_BENCHMARKS="$benchmarks" \
        "${cross[@]}" ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"} \
        && cmake --build "$build"
}
timed "build $type$label" build_all

# The hosted editors and the standalone app need a display; give them a virtual one
# when there is none.
cd "$build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    timed "tests $type$label" xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure "$@"
else
    timed "tests $type$label" ctest --output-on-failure "$@"
fi
