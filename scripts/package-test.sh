#!/usr/bin/env bash
# The package as a user meets it: builds it (scripts/package.sh, from the build given or
# build/release), installs it with apt-get, and from there checks the render tool on PATH,
# the LV2 and CLAP plug-ins where hosts look, the manual pages and the bash completion; lintian must
# find no errors; then removes it and checks that every file it installed is gone.
# Needs root (or sudo).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
fail() { echo "package-test: $*" >&2; exit 1; }

deb=$("$root/scripts/package.sh" "$@")
version=$(sed -n 's/^project(VTClipper VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$(basename "$deb")" = "vt-clipper_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected package name $deb"

tools=(lintian lilv-utils bash-completion man-db groff-base)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

echo "== lintian" >&2
lintian --fail-on error "$deb" >&2 || fail "lintian found errors"

echo "== install" >&2
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >&2
files=$(dpkg -L vt-clipper)
remove() { "${sudo[@]}" dpkg -r vt-clipper >/dev/null 2>&1 || true; }
trap remove EXIT

work=$(mktemp -d)
cd "$work"
[ "$(command -v vt-clipper-render)" = /usr/bin/vt-clipper-render ] || fail "vt-clipper-render is not on PATH from /usr/bin"
[ "$(vt-clipper-render --version | head -n 1)" = "vt-clipper-render $version" ] || fail "--version does not say $version"
vt-clipper-render --write-demo demo.wav >/dev/null
summary=$(vt-clipper-render demo.wav master.wav drive=6 ceiling=-1 --true-peak -1) || fail "the installed tool did not render"
grep -q "true-peak limit" <<< "$summary" || fail "the installed tool's summary has no true-peak limit"
# FFmpeg's libraries are opened only for a codec check: the package's dependencies must bring them.
vt-clipper-render --version | grep -q "^libavcodec [0-9]" || fail "the installed tool cannot open FFmpeg's libraries"
checked=$(vt-clipper-render demo.wav checked.wav drive=6 ceiling=-1 --true-peak -1 --codec-check mp3-320) \
    || fail "the installed tool's codec check did not run"
grep -q "mp3-320" <<< "$checked" || fail "the installed tool's codec check reports no mp3-320"
# The AAC encoder is only suggested; scripts/setup.sh has installed it here.
grep -q "^Suggests: libfdk-aac2$" <(dpkg-deb -f "$deb") || fail "the package does not suggest libfdk-aac2"
vt-clipper-render --version | grep -q "^FDK AAC [0-9]" || fail "the installed tool cannot open the AAC encoder"
vt-clipper-render demo.wav aac.wav drive=6 ceiling=-1 --true-peak -1 --codec-check aac-256 | grep -q "aac-256" \
    || fail "the installed tool's AAC check did not run"

echo "== LV2" >&2
info=$(LV2_PATH=/usr/lib/lv2 lv2info https://vantrel.audio/plugins/vt-clipper) || fail "lv2info does not find the plug-in"
grep -q "Bundle: *file:///usr/lib/lv2/VT%20Clipper.lv2/" <<< "$info" || fail "lv2info does not find the plug-in in /usr/lib/lv2"
grep -q "Loud Master" <<< "$info" || fail "lv2info lists no factory presets in the installed bundle"
[ -f "/usr/lib/vst3/VT Clipper.vst3/Contents/$(uname -m)-linux/VT Clipper.so" ] || fail "no VST3 bundle in /usr/lib/vst3"
[ -f "/usr/share/vst3/presets/Vantrel Audio/VT Clipper/Loud Master.vstpreset" ] \
    || fail "no VST3 factory presets in /usr/share/vst3/presets"

echo "== CLAP" >&2
[ -f "/usr/lib/clap/VT Clipper.clap" ] || fail "no CLAP plug-in in /usr/lib/clap"
[ "$(nm -D --defined-only "/usr/lib/clap/VT Clipper.clap" | awk '{ print $3 }')" = clap_entry ] \
    || fail "the installed CLAP plug-in exports more than clap_entry"
file "/usr/lib/clap/VT Clipper.clap" | grep -q ", stripped" || fail "the installed CLAP plug-in is not stripped"
# Qtractor's scanner (installed by scripts/setup.sh) finds it where CLAP hosts look.
"$root/hosttest/clap/qtractor-scan.sh" "/usr/lib/clap/VT Clipper.clap" >&2 || fail "Qtractor's scanner does not find the installed CLAP plug-in"

echo "== manual pages" >&2
# Minimal images tell dpkg to leave manual pages out; read them from the package then.
pages=/usr/share/man/man1
if [ ! -f "$pages/vt-clipper-render.1.gz" ]; then
    dpkg-deb -x "$deb" "$work/deb"
    pages="$work/deb/usr/share/man/man1"
fi
for page in vt-clipper-render vt-clipper-snapshot vt-clipper; do
    warnings=$(MANWIDTH=80 man --warnings -l "$pages/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

echo "== completion" >&2
bash -c '
    source /usr/share/bash-completion/bash_completion
    source /usr/share/bash-completion/completions/vt-clipper-render
    complete_words() {
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
        _vt_clipper_render 2>/dev/null
        echo "${COMPREPLY[*]}"
    }
    expect() { local want="$1"; shift; local got; got=$(complete_words "$@")
        [ "$got" = "$want" ] || { echo "completing \"$*\" gave \"$got\", not \"$want\"" >&2; exit 1; }; }
    expect "--true-peak" vt-clipper-render in.wav out.wav --true
    expect "mode=" vt-clipper-render in.wav out.wav mod
    expect "mode=Full mode=Multiband" vt-clipper-render in.wav out.wav mode=
    expect "aac-256,opus-160 aac-256,opus-96" vt-clipper-render in.wav out.wav --codec-check aac-256,op
    expect "16 24" vt-clipper-render in.wav out.wav --bits ""
' || fail "bash completion"

echo "== remove" >&2
cd /
rm -rf "$work"
trap - EXIT
"${sudo[@]}" dpkg -r vt-clipper >&2
while IFS= read -r f; do
    [ -d "$f" ] && continue
    [ ! -e "$f" ] || fail "$f is still there after dpkg -r"
done <<< "$files"
for bundle in "/usr/lib/vst3/VT Clipper.vst3" "/usr/lib/lv2/VT Clipper.lv2" "/usr/lib/clap/VT Clipper.clap" \
    "/usr/share/vst3/presets/Vantrel Audio/VT Clipper"; do
    [ ! -e "$bundle" ] || fail "$bundle is still there after dpkg -r"
done
echo "package-test: $(basename "$deb") builds, installs, works from PATH and removes cleanly" >&2
