#!/usr/bin/env bash
# Configures a copy of the sources as if GoogleTest were not installed and runs the README's two
# commands there: the countdown must still build and run, and the test suite must fail, saying
# what to install.
# usage: runs_without_googletest.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$1
work_folder
set_up bash "$lib/copy_source.sh" "$source" "$work/src"
cd "$work/src"

# The README's commands configure the same folder again and keep this setting.
configured=$(cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)
says_what_is_missing() { grep -q GoogleTest <<<"$1" && grep -q 'apt-get install libgtest-dev' <<<"$1"; }
says_what_is_missing "$configured" ||
    fail "configuring without GoogleTest did not say what to install:"$'\n'"$configured"

bash "$tools/check-run-command.sh" .

command=$(readme_command test README.md)
if tested=$(bash -c "$command" 2>&1); then
    fail "the test command passed without GoogleTest:"$'\n'"$tested"
fi
# The failure must be the suite's own: its one test ran, failed and said what to install on a
# line of its own (configure's warning, indented and wrapped, cannot pass for that line).
if ! grep -qE '^1/1 Test +#1: googletest_is_installed \.+\*+Failed' <<<"$tested" ||
   ! grep -qE '^GoogleTest was not found.*apt-get install libgtest-dev' <<<"$tested"; then
    fail "the test command failed, but not by the suite's own test:"$'\n'"$tested"
fi
echo "$tested" | tail -n 8
