#!/usr/bin/env bash
# The lint gate's probe of cppcheck (.ci/cppcheck-options.sh), again with a cppcheck whose help
# a reader that leaves early would always cut short (.ci/stand-ins/): its answer must not
# depend on how the two are scheduled. Needs cppcheck.
# usage: cppcheck-probe.sh
set -euo pipefail
cd "$(dirname "$0")/.."
(($# == 0)) || { echo "usage: cppcheck-probe.sh" >&2; exit 2; }
options=$(bash .ci/cppcheck-options.sh)
[[ $(PATH="$PWD/.ci/stand-ins:$PATH" bash .ci/cppcheck-options.sh) == "$options" ]] ||
    { echo "the cppcheck options depend on how cppcheck's help is read"; exit 1; }
echo "$(cppcheck --version) gets: ${options//$'\n'/ }"
