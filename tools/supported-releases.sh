#!/usr/bin/env bash
# Prints the Debian releases that qa/debian-releases names, oldest first, a line each:
# "CODENAME NUMBER"; with --oldest, the oldest one's codename alone.
# usage: supported-releases.sh [--oldest]
set -euo pipefail
releases=$(grep -vE '^(#|$)' "$(dirname "$0")/../qa/debian-releases" | tr -s ' ')
[[ -n $releases ]] || { echo "qa/debian-releases names no release" >&2; exit 1; }
if [[ ${1:-} == --oldest ]]; then
    head -n 1 <<<"$releases" | cut -d ' ' -f 1
else
    echo "$releases"
fi
