#!/usr/bin/env bash
# Prints the Debian releases that qa/debian-releases names, oldest first, a line each:
# "CODENAME NUMBER", where the testing release's NUMBER is "testing", or it fails naming the
# lines that are not so; with --oldest, the oldest one's codename alone, and with
# --newest-stable, the codename of the newest that has a number.
# usage: bash tools/supported-releases.sh [--oldest | --newest-stable]
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 0 1 --oldest --newest-stable -- "$@"
releases=$(grep -vE '^(#|$)' "$(dirname "$0")/../qa/debian-releases" | tr -s ' ')
[[ -n $releases ]] || { echo "qa/debian-releases names no release" >&2; exit 1; }
# Any other second column, such as "unstable", would pass for testing's, unsaid.
malformed=$(awk 'NF != 2 || $2 !~ /^([0-9]+|testing)$/' <<<"$releases")
[[ -z $malformed ]] ||
    { echo "qa/debian-releases wants a codename and its number or \"testing\" a line, not: ${malformed//$'\n'/; }" >&2; exit 1; }
case ${1:-} in
    --oldest) head -n 1 <<<"$releases" | cut -d ' ' -f 1 ;;
    --newest-stable) awk '$2 ~ /^[0-9]+$/ { newest = $1 } END { print newest }' <<<"$releases" ;;
    '') echo "$releases" ;;
    *) script_usage_error "no such option: $1" ;;
esac
