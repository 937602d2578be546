# Sourced by the build and test scripts: `timed NAME COMMAND ...` runs the command and, when
# VT_STAGE_TIMES names a file (as .ci/run sets it), appends a line "SECONDS<TAB>NAME<TAB>STATUS"
# to it, so that a run can say where its time went. The command's exit status is returned; a
# function given as the command runs without `set -e` (bash turns it off there), so chain its
# steps with &&.
timed() {
    local name=$1 started=$SECONDS status=0
    shift
    "$@" || status=$?
    if [ -n "${VT_STAGE_TIMES:-}" ]; then
        printf '%d\t%s\t%s\n' $((SECONDS - started)) "$name" "$([ $status -eq 0 ] && echo ok || echo "failed ($status)")" \
            >> "$VT_STAGE_TIMES"
    fi
    return $status
}
