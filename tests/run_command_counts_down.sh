#!/usr/bin/env bash
# Runs the README's command that builds and runs the countdown, in the given tree, and fails
# unless its first lines of output are 10, 9 and 8. A stand-in for cmake runs the real one with
# its output sent to standard error, so that the command's standard output is the countdown's
# alone and a banner or a wrong start shows.
# usage: run_command_counts_down.sh TREE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
command=$(bash "$here/lib/readme_command.sh" run README.md)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nexec %q "$@" >&2\n' "$(command -v cmake)" >"$work/cmake"
chmod +x "$work/cmake"
# head stops at the third line, and so the countdown ends by SIGPIPE; the time limit is only
# there so that a countdown that writes nothing cannot hang the test.
first=$(PATH="$work:$PATH" timeout 300 bash -c "$command" 2>"$work/log" | head -n 3 | tr '\n' ' ') || true
if [[ $first != "10 9 8 " ]]; then
    echo "the README's run command in $1 began its output with '$first', not '10 9 8 '; what it printed besides:"
    tail -n 40 "$work/log"
    exit 1
fi
echo "the README's run command built the countdown and it began 10 9 8"
