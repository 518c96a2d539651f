#!/usr/bin/env bash
# Prints the Debian releases that qa/debian-releases names, oldest first, a line each:
# "CODENAME NUMBER"; with --oldest, the oldest one's codename alone, and with --newest-stable,
# the codename of the newest that has a number.
# usage: bash tools/supported-releases.sh [--oldest | --newest-stable]
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 0 1 --oldest --newest-stable -- "$@"
releases=$(grep -vE '^(#|$)' "$(dirname "$0")/../qa/debian-releases" | tr -s ' ')
[[ -n $releases ]] || { echo "qa/debian-releases names no release" >&2; exit 1; }
case ${1:-} in
    --oldest) head -n 1 <<<"$releases" | cut -d ' ' -f 1 ;;
    --newest-stable) awk '$2 ~ /^[0-9]+$/ { newest = $1 } END { print newest }' <<<"$releases" ;;
    '') echo "$releases" ;;
    *) script_usage_error "no such option: $1" ;;
esac
