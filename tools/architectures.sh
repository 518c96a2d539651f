#!/usr/bin/env bash
# Prints what qa/architectures says: with no argument, every architecture it names, a line
# each; with --released, those that the release is made for; with ARCH and a COLUMN (runs,
# qemu-cpu or released), that column of ARCH's line, or it fails naming ARCH.
# usage: bash tools/architectures.sh [--released | ARCH COLUMN]
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 0 2 --released -- "$@"
table=$(grep -vE '^(#|$)' "$(dirname "$0")/../qa/architectures")
case $#:${1:-} in
    0: | 1:--released | 2:[!-]*) ;;
    *) script_usage_error "give no argument, --released, or an architecture and a column" ;;
esac
case ${1:-} in
    '') cut -d ' ' -f 1 <<<"$table" ;;
    --released) awk '$4 == "yes" { print $1 }' <<<"$table" ;;
    *)
        field=$(awk -v arch="$1" -v column="${2:-}" '
            $1 == arch { print (column == "runs" ? $2 : column == "qemu-cpu" ? $3 : column == "released" ? $4 : "") }' <<<"$table")
        [[ -n $field ]] || { echo "qa/architectures gives no ${2:-column} for ${1}" >&2; exit 1; }
        echo "$field" ;;
esac
