#!/usr/bin/env bash
# Set-up if needed, Release build, install the plug-ins into ~/.vst3 and ~/.lv2.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_COPY_PLUGINS=ON \
    ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"}
cmake --build "$build"

echo "Installed:"
echo "  $HOME/.vst3/VT Clipper.vst3"
echo "  $HOME/.lv2/VT Clipper.lv2"
echo "  standalone app: $build/VTClipper_artefacts/Release/Standalone/VT Clipper"
