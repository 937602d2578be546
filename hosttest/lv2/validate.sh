#!/usr/bin/env bash
# Checks every Turtle file of the built LV2 bundle, presets included, against the LV2
# vocabularies (the bundles Debian installs in /usr/lib/lv2), with their own validator.
#   validate.sh BUNDLE.lv2
# lv2_validate cannot take paths with spaces (it passes them on unquoted), so it reads a copy.
# Its exit status says nothing of unreadable or missing files, so its report is read instead.
set -euo pipefail
bundle="$1"
for tool in lv2_validate sord_validate; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (Debian: apt install lv2-dev sordi)"
        exit 77
    fi
done
[ -f "$bundle/manifest.ttl" ] || { echo "FAILED: no manifest.ttl in $bundle"; exit 1; }

work=$(mktemp -d /tmp/vt-lv2-validate.XXXXXX)
trap 'rm -rf "$work"' EXIT
copy="$work/vt-clipper.lv2"
cp -R "$bundle" "$copy"
ttl=("$copy"/*.ttl)

report=$(cd "$work" && lv2_validate "${ttl[@]}" 2>&1) && status=0 || status=$?
# Debian's lv2_validate names a vocabulary file the package does not ship (lv2core.doap.ttl), which it
# skips; a skipped file of the bundle is a failure.
if [ "$status" -ne 0 ] || grep -q '^error' <<<"$report" || grep -qF "Skipping file $copy/" <<<"$report" \
    || ! grep -qE '^Found 0 errors among [0-9]+ files' <<<"$report"; then
    echo "$report"
    echo "FAILED: lv2_validate finds fault with $bundle (${ttl[*]##*/})"
    exit 1
fi
grep '^Found' <<<"$report"
echo "lv2_validate: ${ttl[*]##*/} pass"
