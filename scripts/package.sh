#!/usr/bin/env bash
# Builds the Debian package vt-clipper_<version>_<arch>.deb from a Release build and prints
# its path:
#   scripts/package.sh              # from build/release (what scripts/run.sh builds)
#   scripts/package.sh BUILD_DIR    # from another Release build, e.g. build/test-release
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build/release}"

"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_TESTS=OFF \
        ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"} >&2
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" \
    || { echo "package: $build is not a Release build" >&2; exit 1; }
cmake --build "$build" >&2
out="$root/build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
ls "$out"/vt-clipper_*.deb
