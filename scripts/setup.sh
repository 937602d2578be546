#!/usr/bin/env bash
# Installs what VT Clipper needs to build and test on Debian 12, the Fraunhofer AAC encoder
# (libfdk-aac2, from Debian's non-free section) that the codec check uses, and fetches the CLAP
# headers into third_party/clap and JUCE 8 into third_party/juce. Safe to re-run; never touches
# the machine's apt sources. With --arch arm64, also the cross build for 64-bit ARM
# (scripts/setup-arm64.sh).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
juce_dir="${VT_JUCE_DIR:-$here/third_party/juce}"
clap_dir="$here/third_party/clap"

fail() { echo "setup: $*" >&2; exit 1; }
say() { echo "setup: $*" >&2; }

# --arch arm64: this machine's own set-up, then the cross build's for 64-bit ARM.
if [ $# -gt 0 ]; then
    [ "$1" = --arch ] && [ $# -eq 2 ] || fail "usage: scripts/setup.sh [--arch amd64|arm64]"
    case "$2" in
        amd64) ;;
        arm64) "$here/scripts/setup.sh" && exec "$here/scripts/setup-arm64.sh" ;;
        *) fail "unknown architecture '$2' (amd64 or arm64)" ;;
    esac
fi

if [ "$(id -u)" -eq 0 ]; then sudo=(); else
    command -v sudo >/dev/null || fail "not root and sudo is missing: run as root or install sudo"
    sudo=(sudo)
fi

packages=(
    g++ cmake ninja-build pkg-config ccache git ca-certificates
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libexpat1-dev libpng-dev libjpeg-dev zlib1g-dev
    fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libebur128-dev libxsimd-dev libfftw3-dev
    parallel libsoxr-dev libflac-dev libavcodec-dev libavutil-dev ffmpeg libcli11-dev sox
    dpkg-dev debian-archive-keyring qtractor patch clang-format python3 lv2-dev sordi liblilv-dev ardour
    fluidsynth timgm6mb-soundfont
)

source "$here/scripts/installed.sh"
mapfile -t missing < <(not_installed "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q \
        || fail "apt-get update failed"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
        || fail "could not install ${missing[*]}"
fi

# A private apt configuration that lives only in a temporary folder: one sources line, checked
# against Debian's archive keyring, and lists of its own. The machine's sources stay as they are.
private_apt() { # folder, sources line
    mkdir -p "$1/lists/partial" "$1/sources.list.d"
    echo "$2" > "$1/sources.list"
    apt_opts=(
        -o "Dir::Etc::SourceList=$1/sources.list"
        -o "Dir::Etc::SourceParts=$1/sources.list.d"
        -o "Dir::State::Lists=$1/lists"
        -o "APT::Get::List-Cleanup=0"
    )
    apt-get "${apt_opts[@]}" update -q >&2
}

# The Fraunhofer AAC encoder is non-free: Debian 12 has it only in its non-free section, which
# this machine's sources may not list. The render tool opens it at run time where it is there;
# the tests also run the library's own example encoder (aac-enc) beside the tool.
non_free=()
for p in libfdk-aac2 aac-enc; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || non_free+=("$p")
done
if [ ${#non_free[@]} -gt 0 ]; then
    say "installing ${non_free[*]} from Debian 12's non-free section"
    fdk=$(mktemp -d)
    chmod 755 "$fdk"
    private_apt "$fdk" "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm non-free" \
        || fail "apt-get update for the non-free source list failed"
    # apt checks the downloads against the archive's signed Release file.
    (cd "$fdk" && apt-get "${apt_opts[@]}" download -q "${non_free[@]}" >&2) || fail "downloading ${non_free[*]} failed"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$fdk"/*.deb >&2 \
        || fail "could not install ${non_free[*]}"
    rm -rf "$fdk"
fi

# The CLAP headers (CLAP 1.1) come with trixie's dpf-source package, which carries them for its
# own CLAP wrapper; only the headers are taken, with the package's copyright file beside them.
if [ ! -f "$clap_dir/include/clap/entry.h" ]; then
    say "fetching the CLAP headers from Debian trixie's dpf-source"
    dpf=$(mktemp -d)
    chmod 755 "$dpf"
    private_apt "$dpf" "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
        || fail "apt-get update for the trixie source list failed"
    (cd "$dpf" && apt-get "${apt_opts[@]}" download -q dpf-source >&2) || fail "downloading dpf-source failed"
    dpkg-deb -x "$dpf"/dpf-source_*.deb "$dpf/tree" || fail "unpacking dpf-source failed"
    [ -f "$dpf/tree/usr/share/dpf/distrho/src/clap/entry.h" ] || fail "dpf-source holds no CLAP headers"
    rm -rf "$clap_dir"
    mkdir -p "$clap_dir/include"
    mv "$dpf/tree/usr/share/dpf/distrho/src/clap" "$clap_dir/include/clap"
    cp "$dpf/tree/usr/share/doc/dpf-source/copyright" "$clap_dir/copyright"
    rm -rf "$dpf"
    say "CLAP headers unpacked into $clap_dir"
fi

# JUCE's version lives in its top-level CMakeLists.txt: project(JUCE VERSION x.y.z ...)
juce_version() {
    sed -n 's/^project(JUCE VERSION \([0-9][0-9.]*\).*/\1/p' "$1/CMakeLists.txt" 2>/dev/null | head -n 1
}

check_juce() {
    local v
    [ -f "$1/CMakeLists.txt" ] && [ -d "$1/modules/juce_audio_processors" ] \
        || fail "$1 is not a JUCE source tree (no CMakeLists.txt or modules/juce_audio_processors)"
    v=$(juce_version "$1")
    [ -n "$v" ] || fail "cannot read JUCE's version from $1/CMakeLists.txt"
    [ "${v%%.*}" -ge 8 ] || fail "JUCE in $1 is version $v; VT Clipper needs JUCE 8.0 or later"
    say "JUCE $v in $1"
}

# Small fixes of our own to the JUCE tree that set-up unpacks (scripts/patches, each saying why in
# its header), applied once: a tree that has them already is left as it is. A JUCE tree of the
# developer's own (VT_JUCE_DIR) is never changed.
patch_juce() {
    local p
    for p in "$here"/scripts/patches/juce-*.patch; do
        patch -d "$1" -p1 -R --dry-run -s -f < "$p" >/dev/null 2>&1 && continue
        patch -d "$1" -p1 -s -f --no-backup-if-mismatch < "$p" >&2 || fail "cannot apply $(basename "$p") to $1"
        say "applied $(basename "$p") to $1"
    done
}

if [ -f "$juce_dir/CMakeLists.txt" ]; then
    check_juce "$juce_dir"
    [ -n "${VT_JUCE_DIR:-}" ] || patch_juce "$juce_dir"
    exit 0
fi
[ -z "${VT_JUCE_DIR:-}" ] || fail "VT_JUCE_DIR=$VT_JUCE_DIR holds no JUCE checkout"

# JUCE 8 is not in Debian 12: take the signed source package from trixie through a
# private apt configuration that lives only in a temporary folder.
say "fetching JUCE 8 source from Debian trixie"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
private_apt "$work" "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
    || fail "apt-get update for the trixie source list failed"
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only -q juce >&2) \
    || fail "downloading the juce source package failed"
dsc=$(ls "$work/src"/juce_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || fail "no juce .dsc was downloaded"
# apt has checked the files against the archive's signed Release file; the .dsc's own
# uploader signature cannot be checked without the uploader's key, so dpkg-source only warns.
(cd "$work/src" && dpkg-source -x "$(basename "$dsc")" tree >&2) || fail "unpacking $dsc failed"
mkdir -p "$(dirname "$juce_dir")"
rm -rf "$juce_dir.partial"
mv "$work/src/tree" "$juce_dir.partial"
check_juce "$juce_dir.partial"
patch_juce "$juce_dir.partial"
mv "$juce_dir.partial" "$juce_dir"
say "JUCE unpacked into $juce_dir"
