#!/usr/bin/env bash
# Set-up if needed, Release build, install the plug-ins into ~/.vst3, ~/.lv2 and ~/.clap and the tools
# into ~/.local/bin, then
# clip the demo song three ways: louder at the same peak (match off), in Multiband mode, and
# matched in loudness (match on). With arguments, the build is followed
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
# The factory presets where VST3 hosts look for them (the LV2 bundle holds its own).
presets="$HOME/.vst3/presets/Vantrel Audio/VT Clipper"
mkdir -p "$presets"
install -m644 "$build/vst3-presets/Vantrel Audio/VT Clipper/"*.vstpreset "$presets/"
render="$HOME/.local/bin/vt-clipper-render"
echo "Installed $HOME/.vst3/VT Clipper.vst3 (its presets in $presets), $HOME/.lv2/VT Clipper.lv2 and $HOME/.clap/VT Clipper.clap" >&2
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
# A clipper makes a mix louder at the same peak: with match off the loudness rises while the
# peak stays at the ceiling. With match on, the output is turned down by the drive: as loud as
# the mix, peaks lower, the fair A/B for judging the sound.
render_demo() { # name, what it shows, settings...
    local name="$1" says="$2"
    shift 2
    echo
    echo "== $says =="
    "$render" "$demo/song.wav" "$demo/song-$name.wav" "$@"
}
render_demo louder "Full, drive 6 dB, ceiling -1 dB, match off: louder, the peak held at -1 dBFS" \
    mode=Full drive=6 ceiling=-1 match=Off
render_demo multiband "Multiband, the same: only the bands that cause each peak are turned down" \
    mode=Multiband drive=6 ceiling=-1 match=Off
render_demo matched "Full, the same with match on: as loud as the mix, the peaks lower (the fair A/B)" \
    mode=Full drive=6 ceiling=-1 match=On
echo
echo "Clipped files are in $demo"
