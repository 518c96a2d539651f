#!/usr/bin/env bash
# The lint gate's probe of cppcheck (.ci/cppcheck-options.sh), again with a cppcheck whose help
# a reader that leaves early would always cut short (.ci/stand-ins/): its answer must not
# depend on how the two are scheduled, and must have --check-level=exhaustive, which this
# cppcheck takes. A cppcheck without --check-level (before 2.11) leaves the probe nothing
# that could differ: it says "SKIPPED:" and why, and exits 0, since CI's job runner counts
# any other status a failure. Needs cppcheck.
# usage: bash .ci/cppcheck-probe.sh
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 0 -- "$@"
cd "$(dirname "$0")/.."
version=$(cppcheck --version)
help=$(cppcheck --help)
if [[ $help != *--check-level* ]]; then
    echo "SKIPPED: $version has no --check-level, so however its help is read, the options are the same"
    exit 0
fi
options=$(bash .ci/cppcheck-options.sh)
grep -qx -- --check-level=exhaustive <<<"$options" ||
    { echo "the cppcheck options leave out --check-level=exhaustive, which $version takes" >&2; exit 1; }
[[ $(PATH="$PWD/.ci/stand-ins:$PATH" bash .ci/cppcheck-options.sh) == "$options" ]] ||
    { echo "the cppcheck options depend on how cppcheck's help is read" >&2; exit 1; }
echo "$version gets: ${options//$'\n'/ }"
