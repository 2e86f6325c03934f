#!/usr/bin/env bash
# The schema check catches the faults a manifest is likely to carry: each copy of the
# build's manifest has one attribute changed, and xmllint must reject it, naming that
# attribute. The build's own manifest passes first, so each rejection is its fault's.
#   planted-faults.sh SCHEMA MANIFEST WORK_DIR
set -uo pipefail
schema=$1 manifest=$2 work=$3
. "$(dirname "$0")/../release/checks.sh"
validate() { xmllint --noout --nonet --schema "$schema" "$1" 2>&1; }
passes() { validate "$1" >/dev/null; }
rejects() {  # copy, attribute
  local report
  report=$(validate "$1") && return 1
  grep -q "attribute '$2'" <<<"$report" || { echo "$report"; return 1; }
}

rm -rf "$work" && mkdir -p "$work" || exit 1
check "the build's manifest passes" passes "$manifest"
original=$(<"$manifest")
n=0
# The attribute (its first occurrence), the planted value (@ stands for the build's), and
# where such a value comes from.
while IFS='|' read -r attribute planted origin; do
  n=$((n + 1))
  if ! [[ $original =~ [[:space:]]$attribute=\"([^\"]*)\" ]]; then
    fail "$attribute: not in the manifest"
    continue
  fi
  value=${planted//@/${BASH_REMATCH[1]}}
  copy="$work/$n-$attribute.xml"
  printf '%s\n' "${original/"${BASH_REMATCH[0]}"/"${BASH_REMATCH[0]%%=*}=\"$value\""}" >"$copy"
  check "$attribute=\"$value\" ($origin) is rejected" rejects "$copy" "$attribute"
done <<'CASES'
ThreadingModel|Free|the registry's name for MTA
ThreadingModel|Apartment|the registry's name for STA
ThreadingModel|Bogus|a misspelling
Version|2.0.0|three parts
Version|@.1|five parts
ProcessorArchitecture|aarch64|the build's processor name
Clsid|{@}|the registry's form of a class identifier
CASES
finish
