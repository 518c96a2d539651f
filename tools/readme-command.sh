#!/usr/bin/env bash
# Prints the command that a README gives in the fenced block after its line
# "<!-- NAME command ...": "run" builds and runs the countdown, "test" the whole test suite.
# usage: bash tools/readme-command.sh run|test README
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 2 2 -- "$@"
command=$(awk -v marker="<!-- $1 command" '
    index($0, marker) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$2")
[[ -n $command ]] || { echo "$2 gives no $1 command" >&2; exit 1; }
echo "$command"
