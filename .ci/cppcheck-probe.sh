#!/usr/bin/env bash
# The lint gate's probe of cppcheck (.ci/cppcheck-options.sh), again with a cppcheck whose help
# a reader that leaves early would always cut short (.ci/stand-ins/): its answer must not
# depend on how the two are scheduled. Needs cppcheck.
# usage: bash .ci/cppcheck-probe.sh
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 0 -- "$@"
cd "$(dirname "$0")/.."
options=$(bash .ci/cppcheck-options.sh)
[[ $(PATH="$PWD/.ci/stand-ins:$PATH" bash .ci/cppcheck-options.sh) == "$options" ]] ||
    { echo "the cppcheck options depend on how cppcheck's help is read"; exit 1; }
echo "$(cppcheck --version) gets: ${options//$'\n'/ }"
