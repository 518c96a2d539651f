#!/usr/bin/env bash
# Configures a copy of the sources as if GoogleTest were not installed and runs the README's two
# commands there: the countdown must still build and run, and the test suite must fail, saying
# what to install.
# usage: runs_without_googletest.sh SOURCE_DIR
set -euo pipefail
source=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/lib/copy_source.sh" "$source" "$work/src"
cd "$work/src"

# The README's commands configure the same folder again and keep this setting.
configured=$(cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)
says_what_is_missing() { grep -q GoogleTest <<<"$1" && grep -q 'apt-get install libgtest-dev' <<<"$1"; }
says_what_is_missing "$configured" || { echo "configuring said:"; echo "$configured"; exit 1; }

bash "$here/run_command_counts_down.sh" .

if tested=$(bash -c "$(bash "$here/lib/readme_command.sh" test README.md)" 2>&1); then
    echo "the test command passed without GoogleTest:"; echo "$tested"; exit 1
fi
# The failure must be the suite's own: its one test ran, failed and said what to install on a
# line of its own (configure's warning, indented and wrapped, cannot pass for that line).
if ! grep -qE '^1/1 Test +#1: googletest_is_installed \.+\*+Failed' <<<"$tested" ||
   ! grep -qE '^GoogleTest was not found.*apt-get install libgtest-dev' <<<"$tested"; then
    echo "the test command failed, but not by the suite's own test:"; echo "$tested"; exit 1
fi
echo "$tested" | tail -n 8
