#!/usr/bin/env bash
# Every check, on this machine: the README's two commands as they stand (the test command
# installs what the suite needs, and runs shellcheck over the scripts), then the gates: the
# analysers over main.cpp and its tests, the suite again under the sanitizers, and the suite again built with clang++, so
# that the code stays standard C++ and not one compiler's.
# usage: bash .ci/checks.sh
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 0 -- "$@"
cd "$(dirname "$0")/.."

test_command=$(readme_command test README.md)
echo "+ the README's test command: $test_command"
script_run bash -euo pipefail -c "$test_command"
echo "+ the README's run command"
bash tools/try-run-command.sh .
compiler=$(LC_ALL=C g++ --version) cmake=$(LC_ALL=C cmake --version)
echo "built with ${compiler%%$'\n'*} and ${cmake%%$'\n'*}"

for gate in lint sanitize clang; do
    script_run bash .ci/gate "$gate"
done
bash .ci/cppcheck-probe.sh
