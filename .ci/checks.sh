#!/usr/bin/env bash
# The checks of one machine, named here once: CI's local jobs (.ci/run's table takes them from
# --list) and the pass of each other release in a chroot (.ci/on-debian.sh, which runs them
# all) are these:
#   readme-commands  the README's two commands as they stand: the test command, which installs
#                    what the suite needs and runs it, shellcheck over the scripts among it; then
#                    the run command. They share build/, so they are one check.
#   lint             .ci/gate lint: the analysers over main.cpp and its tests
#   sanitize         .ci/gate sanitize: the suite again under the sanitizers
#   clang            .ci/gate clang: the suite again, but the tests of the project's tools,
#                    built with clang++, so that the code stays standard C++ and not one
#                    compiler's
#   cppcheck-probe   .ci/cppcheck-probe.sh, with the cppcheck that lint installs
# The gates' builds need what the README's test command installs, so they come after it.
# With NAME, that check alone; with none, each in this order, stopping at the first that fails.
#   --list   the checks, a line each: the name, then the checks it needs (comma-separated, "-"
#            for none)
# usage: bash .ci/checks.sh [--list | NAME]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 1 --list -- "$@"
cd "$(dirname "$0")/.."

# NAME, NEEDS, COMMAND: the order is one in which each comes after what it needs.
checks='
readme-commands  -                readme_commands
lint             readme-commands  script_run bash .ci/gate lint
sanitize         readme-commands  script_run bash .ci/gate sanitize
clang            readme-commands  script_run bash .ci/gate clang
cppcheck-probe   lint             script_run bash .ci/cppcheck-probe.sh
'
readme_commands() {
    local test_command compiler cmake
    test_command=$(readme_command test README.md)
    echo "+ the README's test command: $test_command"
    script_run bash -euo pipefail -c "$test_command"
    echo "+ the README's run command"
    script_run bash tools/check-run-command.sh .
    compiler=$(LC_ALL=C g++ --version) cmake=$(LC_ALL=C cmake --version)
    echo "built with ${compiler%%$'\n'*} and ${cmake%%$'\n'*}"
}
# run NAME COMMAND...
run() {
    echo "=== check $1"
    shift
    "$@"
}

case ${1:-} in
    --list) awk 'NF { print $1, $2 }' <<<"$checks" ;;
    '')
        # The list on its own descriptor, so that no check reads it as its input.
        while read -r name _ command <&3; do
            # shellcheck disable=SC2086 # the command, a word each
            [[ -z $name ]] || run "$name" $command
        done 3<<<"$checks" ;;
    *)
        command=$(awk -v name="$1" '$1 == name { $1 = $2 = ""; print }' <<<"$checks")
        [[ -n $command ]] || script_usage_error "no check $1; the checks are:$(awk 'NF { printf " %s", $1 }' <<<"$checks")"
        # shellcheck disable=SC2086 # the command, a word each
        run "$1" $command ;;
esac
