#!/usr/bin/env bash
# Prints the command that a README gives in the fenced block after its line
# "<!-- NAME command ...": "run" builds and runs the countdown, "test" the whole test suite.
# usage: readme-command.sh NAME README
set -euo pipefail
command=$(awk -v marker="<!-- $1 command" '
    index($0, marker) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$2")
[[ -n $command ]] || { echo "$2 gives no $1 command" >&2; exit 1; }
echo "$command"
