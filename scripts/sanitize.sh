#!/usr/bin/env bash
# Builds and runs the whole test suite under a sanitizer:
#   scripts/sanitize.sh address   # AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/sanitize.sh thread    # ThreadSanitizer
# With --core after the kind, only the unit tests are built, and only those of the DSP, the
# engine and the render tool run (what CI runs under the address sanitizer; the plug-in wrappers
# and editors are left out). With --threads, only the unit tests where threads meet run: the
# editor reading while audio plays and the host automates, the offline switch, the render
# tool's batches, and a race on purpose that must be reported (what CI runs under the thread
# sanitizer). Further arguments go to ctest.
set -euo pipefail
kind="${1:-}"
case "$kind" in
    address|thread) ;;
    *) echo "usage: scripts/sanitize.sh address|thread [--core|--threads] [ctest arguments ...]" >&2; exit 2 ;;
esac
shift
targets=()
tests=()
if [ "${1:-}" = "--core" ]; then
    shift
    targets=(--target vt_tests)
    tests=(-R "$(cat "$(dirname "${BASH_SOURCE[0]}")/core-tests")")
elif [ "${1:-}" = "--threads" ]; then
    shift
    targets=(--target vt_tests)
    tests=(-R '^(ThreadsMeet\.|ThreadSanitizer\.|PieceWorker\.|CleanBounce\.TheChoiceAndTheModeChangeWhileAudioPlays|LiveOversampling\.ChangesWhileAudioPlaysWithoutAClick|StereoChoices\.SwitchWhileAudioPlays|Codecs\.SharingTheWorkBetweenThreadsChangesNoFigure|CodecPreview\.ALateWorker|CodecPreviewPlaying\.SwitchesWhileAudioPlays|PlatformListening\.SwitchesWhileAudioPlays|RenderTool\.(BatchRendersEachFileAndReportsFailures|InterruptedRendersLeaveNoTemporaryFiles|TruePeakLimitCostsLittleLoudness|AConvertedFileLinesUpWithTheInput))')
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/sanitize-$kind"

source "$root/scripts/stage-times.sh"

"$root/scripts/setup.sh"
build_all() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE="$kind" -DVT_BUILD_BENCHMARKS=OFF \
        ${VT_JUCE_DIR:+-DVT_JUCE_DIR="$VT_JUCE_DIR"} \
        && cmake --build "$build" ${targets[@]+"${targets[@]}"}
}
timed "build $kind sanitizer" build_all

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# detect_deadlocks=0: the lock-order checker keeps at most 64 locks per thread and aborts on
# its own limit inside JUCE's editor and hosting code; data races are detected without it.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:detect_deadlocks=0:suppressions=$root/scripts/tsan.supp}"

cd "$build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    timed "tests $kind sanitizer" xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure ${tests[@]+"${tests[@]}"} "$@"
else
    timed "tests $kind sanitizer" ctest --output-on-failure ${tests[@]+"${tests[@]}"} "$@"
fi
