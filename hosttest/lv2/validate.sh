#!/usr/bin/env bash
# Checks every Turtle file of the built LV2 bundle, presets included, against the LV2
# vocabularies (the bundles Debian installs in /usr/lib/lv2), with their own validator.
#   validate.sh BUNDLE.lv2
# lv2_validate cannot take paths with spaces (it passes them on unquoted), so it reads a copy.
# Its exit status says nothing of unreadable or missing files, so its report is read instead.
# The one error allowed is "lv2:portProperty lv2:enumeration" on the patch parameters that are
# choices, each named below. The schema gives lv2:portProperty the domain lv2:Port, so the
# validator faults it on a parameter; but hosts read it there (JUCE's LV2 hosting makes a
# parameter discrete and named by its scale points only from it), and without it they show a
# choice as a number. Any other error fails, and so does an allowed one no longer found.
set -euo pipefail
bundle="$1"
plugin="https://vantrel.audio/plugins/vt-clipper"
allowed=(
    "$plugin:bypass lv2core#enumeration"
    "$plugin:mode lv2core#enumeration"
    "$plugin:shape lv2core#enumeration"
    "$plugin:match lv2core#enumeration"
)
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
# The validator writes an error as its message and then the statement's terms, one indented
# line each; here each error is one line, its message and terms joined by " | ".
errors=$(awk '/^error/ { if (e != "") print e; e = $0; next }
              e != "" && /^       / { sub(/^ +/, ""); e = e " | " $0; next }
              { if (e != "") print e; e = "" }
              END { if (e != "") print e }' <<<"$report")
port_property_on() { # property, port property: the error the validator gives for it
    echo "error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | $1 | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/$2"
}
expected=$(for entry in "${allowed[@]}"; do port_property_on $entry; done | sort)
found=$(grep -v '^$' <<<"$errors" | sort || true)
# Debian's lv2_validate names a vocabulary file the package does not ship (lv2core.doap.ttl), which it
# skips; a skipped file of the bundle is a failure. An allowed error it no longer finds is one too:
# the list says what the bundle holds. It exits with 1 when it finds errors, allowed ones too.
if [ "$status" -gt 1 ] || [ "$found" != "$expected" ] || grep -qF "Skipping file $copy/" <<<"$report" \
    || ! grep -qE "^Found ${#allowed[@]} errors among [0-9]+ files" <<<"$report"; then
    echo "$report"
    echo "errors other than the allowed ones:"
    comm -13 <(echo "$expected") <(echo "$found") | sed "/^$/d; s/^/  /"
    echo "allowed errors not found:"
    comm -23 <(echo "$expected") <(echo "$found") | sed "/^$/d; s/^/  /"
    echo "FAILED: lv2_validate finds fault with $bundle (${ttl[*]##*/})"
    exit 1
fi
grep '^Found' <<<"$report"
echo "lv2_validate: ${ttl[*]##*/} pass, but for lv2:portProperty on ${#allowed[@]} choices, as allowed"
