#!/usr/bin/env bash
# Every check, on this machine: the README's two commands as they stand (the test command
# installs what the suite needs), then the gates: the analysers over the shell scripts and
# main.cpp, the suite again under the sanitizers, and the suite again built with clang++, so
# that the code stays standard C++ and not one compiler's.
set -euo pipefail
cd "$(dirname "$0")/.."

test_command=$(bash tests/lib/readme_command.sh test README.md)
echo "+ the README's test command: $test_command"
bash -euo pipefail -c "$test_command"
echo "+ the README's run command"
bash tests/run_command_counts_down.sh .
compiler=$(g++ --version) cmake=$(cmake --version)
echo "built with ${compiler%%$'\n'*} and ${cmake%%$'\n'*}"

for gate in lint sanitize clang; do
    bash .ci/gate "$gate"
done
bash .ci/cppcheck-probe.sh
