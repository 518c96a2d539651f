#!/usr/bin/env bash
# Runs the README's command that builds and runs the countdown, in the given tree, and fails
# unless its first lines of output are 10, 9 and 8. A stand-in for cmake runs the real one with
# its output sent to standard error, so that the command's standard output is the countdown's
# alone and a banner or a wrong start shows.
# usage: bash tools/check-run-command.sh TREE
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 1 -- "$@"
cd "$1"
command=$(readme_command run README.md)
script_temp_folder
work=$script_folder
printf '#!/bin/sh\nexec %q "$@" >&2\n' "$(command -v cmake)" >"$work/cmake"
chmod +x "$work/cmake"
# Its first 64 bytes at most, even without a line end, and of those the first three lines: head
# ends the countdown by SIGPIPE, and sed reads all that head passes on, so that nothing else
# stops early. The time limit, within the caller's own, is there so that a countdown that writes
# less and goes on cannot hang it.
limit=150
first=$(PATH="$work:$PATH" timeout --kill-after=10 $limit bash -c "$command" 2>"$work/log" | head -c 64 |
        sed -n '1,3p' | tr '\n' ' ') || true
if [[ $first != "10 9 8 " ]]; then
    echo "the README's run command in $1 began its output with '$first', not '10 9 8 '" \
        "(it is stopped after $limit s); what it printed besides:"
    tail -n 40 "$work/log"
    exit 1
fi
echo "the README's run command built the countdown and it began 10 9 8"
