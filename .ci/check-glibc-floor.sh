#!/usr/bin/env bash
# Fails unless the executable asks for no glibc symbol version above the floor, so that the
# dynamic loader of that glibc or any later one finds every version it asks for. The floor is
# the one qa/glibc-floor names, or FLOOR. An executable that asks for no glibc version at all
# fails too: there would be nothing to check.
# usage: bash .ci/check-glibc-floor.sh EXECUTABLE [FLOOR]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 2 -- "$@"
executable=$1
floor=${2:-$(grep -vE '^(#|$)' "$(dirname "$0")/../qa/glibc-floor")}
[[ $floor =~ ^[0-9]+(\.[0-9]+)+$ ]] || { echo "no glibc version for the floor: '$floor'"; exit 1; }
# readelf translates its headings ("Name:" is "Nom:" in French): read in the C locale.
export LC_ALL=C
info=$(readelf --version-info --wide "$executable") || { echo "readelf cannot read $executable"; exit 1; }
# The symbol versions it asks the libraries for, as its version needs section lists them.
versions=$(sed -n '/\.gnu\.version_r/,$ s/.* Name: \(GLIBC_[0-9.]*\) .*/\1/p' <<<"$info" | sort -uV)
[[ -n $versions ]] || { echo "readelf finds no glibc symbol version that $executable needs"; exit 1; }
echo "glibc symbol versions needed: ${versions//$'\n'/ }"
newest=$(tail -n 1 <<<"$versions")
newest=${newest#GLIBC_}
[[ $(printf '%s\n' "$newest" "$floor" | sort -V | tail -n 1) == "$floor" ]] ||
    { echo "it needs glibc $newest, above the floor $floor"; exit 1; }
echo "none above the floor $floor"
