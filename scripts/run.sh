#!/usr/bin/env bash
# Set-up if needed, Release build, install the plug-ins into ~/.vst3, ~/.lv2 and ~/.clap and the tools
# into ~/.local/bin, then
# clip a demo file in Full and in Multiband mode. With arguments, the build is followed
# by vt-clipper-render with those arguments instead of the demo.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_COPY_PLUGINS=ON -DVT_BUILD_TESTS=OFF \
    ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"} >&2
cmake --build "$build" >&2

# The tools, their manual page and completion, for this user (the plug-ins were copied to
# ~/.vst3, ~/.lv2 and ~/.clap by the build).
install -Dm755 "$build/tools/vt-clipper-render" "$HOME/.local/bin/vt-clipper-render"
install -Dm755 "$build/tools/vt-clipper-snapshot" "$HOME/.local/bin/vt-clipper-snapshot"
install -Dm755 "$build/VTClipper_artefacts/Release/Standalone/VT Clipper" "$HOME/.local/bin/vt-clipper"
install -Dm644 "$build/man/vt-clipper-render.1.gz" "$HOME/.local/share/man/man1/vt-clipper-render.1.gz"
install -Dm644 "$root/resources/completion/vt-clipper-render" \
    "$HOME/.local/share/bash-completion/completions/vt-clipper-render"
render="$HOME/.local/bin/vt-clipper-render"
echo "Installed $HOME/.vst3/VT Clipper.vst3, $HOME/.lv2/VT Clipper.lv2 and $HOME/.clap/VT Clipper.clap" >&2
echo "Installed vt-clipper-render, vt-clipper-snapshot and vt-clipper (the standalone app) in $HOME/.local/bin" >&2
case ":$PATH:" in *":$HOME/.local/bin:"*) ;; *) echo "Add $HOME/.local/bin to PATH to run them by name" >&2 ;; esac
echo "For a Debian package instead (vt-clipper_<version>_<arch>.deb, in build/package): scripts/package.sh" >&2

if [ $# -gt 0 ]; then
    exec "$render" "$@"
fi

demo="$build/demo"
mkdir -p "$demo"
# Eight seconds of drums, bass and chords, mixed as a record is.
"$render" --write-demo "$demo/song.wav" --song
for mode in Full Multiband; do
    echo
    echo "== $mode: drive 4 dB, ceiling -1 dB =="
    "$render" "$demo/song.wav" "$demo/song-$(echo "$mode" | tr '[:upper:]' '[:lower:]').wav" \
        mode="$mode" drive=4 ceiling=-1
done
echo
echo "Clipped files are in $demo"
