#!/usr/bin/env bash
# Builds the Debian package vt-clipper_<version>_<arch>.deb from a Release build and prints
# its path:
#   scripts/package.sh              # from build/release (what scripts/run.sh builds)
#   scripts/package.sh BUILD_DIR    # from another Release build, e.g. build/test-release
#   scripts/package.sh --arch arm64 [BUILD_DIR]
#                                   # for 64-bit ARM, cross-built in build/release-arm64 (or
#                                   # BUILD_DIR, e.g. build/arm64); set up with --arch arm64
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=""
if [ "${1:-}" = "--arch" ]; then
    [ "${2:-}" = arm64 ] || { echo "package: --arch takes arm64 (the machine's own is the default)" >&2; exit 2; }
    arch=arm64
    shift 2
fi

if [ -z "$arch" ]; then
    build="${1:-$root/build/release}"
    "$root/scripts/setup.sh"
    cross=()
else
    build="${1:-$root/build/release-arm64}"
    "$root/scripts/setup.sh" --arch arm64
    cross=(--toolchain "$root/cmake/aarch64-linux-gnu.cmake")
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_TESTS=OFF "${cross[@]}" \
        ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"} >&2
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" \
    || { echo "package: $build is not a Release build" >&2; exit 1; }
built_for=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.*\/\(aarch64\)-linux-gnu\.cmake$/arm64/p' "$build/CMakeCache.txt")
[ "$built_for" = "$arch" ] \
    || { echo "package: $build is built for ${built_for:-this machine}, not for ${arch:-this machine}" >&2; exit 1; }
cmake --build "$build" >&2
out="$root/build/package${arch:+-$arch}"
rm -rf "$out"
# dpkg-shlibdeps finds the libraries of the architecture it is told: the arm64 ones for a
# cross build (the multiarch packages that scripts/setup.sh --arch arm64 installs).
env ${arch:+DEB_HOST_ARCH=$arch} cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
ls "$out"/vt-clipper_*.deb
