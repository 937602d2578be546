#!/usr/bin/env bash
# Set-up if needed, configure, build and run every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/test"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"}
cmake --build "$build"

# The hosted editors and the standalone app need a display; give them a virtual one
# when there is none.
cd "$build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure "$@"
else
    ctest --output-on-failure "$@"
fi
