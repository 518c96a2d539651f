#!/usr/bin/env bash
# Runs the README's command that builds and runs the countdown, in the given tree, and fails
# unless the countdown begins 10, 9, 8 after whatever the build printed.
# usage: run_command_counts_down.sh TREE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
command=$(bash "$here/readme_command.sh" run README.md)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# awk stops at the third value, and so the countdown and tee end by SIGPIPE.
first=$(bash -c "$command" 2>&1 | tee "$log" |
        awk '$0 == "10" { counting = 1 } counting { print; if (++lines == 3) exit }' | tr '\n' ' ') || true
if [[ $first != "10 9 8 " ]]; then
    echo "the README's run command in $1 printed, before the countdown's first values:"
    head -n 40 "$log"
    exit 1
fi
