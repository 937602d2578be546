#!/usr/bin/env bash
# Installs what the cross build for 64-bit ARM needs on a Debian 12 x86-64 machine (after
# scripts/setup.sh's own set-up, which calls this for --arch arm64): the aarch64 cross compiler,
# qemu's user-mode emulator that runs the aarch64 tests and build-time helpers, and the -dev
# packages the build links in their arm64 multiarch form, with the Fraunhofer AAC encoder from
# non-free as on x86-64. The packages come through a private apt configuration in a temporary
# folder; the machine's apt sources stay as they are.
#
# Multiarch wants each library at the same version for both architectures, so installing the
# arm64 ones may also upgrade the machine's amd64 libraries to the current point release; the
# versions that changed are printed at the end.
set -euo pipefail

fail() { echo "setup-arm64: $*" >&2; exit 1; }
say() { echo "setup-arm64: $*" >&2; }

if [ "$(id -u)" -eq 0 ]; then sudo=(); else
    command -v sudo >/dev/null || fail "not root and sudo is missing: run as root or install sudo"
    sudo=(sudo)
fi
[ "$(dpkg --print-architecture)" = amd64 ] || fail "the cross build is set up from an amd64 machine"

# Built on the build machine, run there: the cross compiler and the emulator.
native=(crossbuild-essential-arm64 qemu-user-static)
# Linked into the aarch64 build, or opened by it at run time (FFmpeg's libraries come with their
# -dev packages). Header-only packages (xsimd, CLI11, the LV2 headers) serve both architectures.
arm64=(
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libexpat1-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libfftw3-dev libsoxr-dev libflac-dev
    libavcodec-dev libavutil-dev libfdk-aac2
)

wanted=("${native[@]}")
for p in "${arm64[@]}"; do wanted+=("$p:arm64"); done
source "$(dirname "${BASH_SOURCE[0]}")/installed.sh"
mapfile -t missing < <(not_installed "${wanted[@]}")
if [ ${#missing[@]} -eq 0 ]; then
    say "the arm64 cross build's packages are installed"
    exit 0
fi

dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo[@]}" dpkg --add-architecture arm64

# Debian 12 and its updates for both architectures, non-free for the AAC encoder; lists of their own.
apt_dir=$(mktemp -d)
trap 'rm -rf "$apt_dir"' EXIT
chmod 755 "$apt_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
key=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$apt_dir/sources.list" <<EOF
deb [arch=amd64,arm64 signed-by=$key] http://deb.debian.org/debian bookworm main non-free
deb [arch=amd64,arm64 signed-by=$key] http://deb.debian.org/debian bookworm-updates main non-free
deb [arch=amd64,arm64 signed-by=$key] http://deb.debian.org/debian-security bookworm-security main non-free
EOF
apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "APT::Get::List-Cleanup=0"
)

versions() { LC_ALL=C dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | LC_ALL=C sort; }
versions > "$apt_dir/before"

say "installing ${missing[*]}"
"${sudo[@]}" apt-get "${apt_opts[@]}" update -q >&2 || fail "apt-get update for the arm64 source list failed"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install -y -q --no-install-recommends \
    "${missing[@]}" >&2 || fail "could not install ${missing[*]}"

versions > "$apt_dir/after"
changed=$(LC_ALL=C join "$apt_dir/before" "$apt_dir/after" | awk '$2 != $3 && $1 ~ /:amd64$|:all$/ { print "  " $1 " " $2 " -> " $3 }')
if [ -n "$changed" ]; then
    say "the machine's own packages that changed version (multiarch wants them equal to arm64's):"
    echo "$changed" >&2
fi
say "the arm64 cross build is set up"
