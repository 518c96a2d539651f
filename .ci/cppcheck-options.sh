#!/usr/bin/env bash
# Prints, a line each, the options that the lint gate gives the cppcheck on PATH: the same
# checks from the oldest supported release's cppcheck to the newest's. What differs between
# their versions is settled here alone.
# usage: bash .ci/cppcheck-options.sh
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 0 -- "$@"
echo --enable=all
echo --inconclusive
echo --error-exitcode=1
echo --suppress=missingIncludeSystem
# The build has cppcheck read one file at a time, so a function that only another file calls
# looks unused: the tests' copy of main.cpp, whose main is renamed for the tests to call.
echo --suppress=unusedFunction
# GoogleTest's macros as cppcheck's library for it gives them, so that it reads the tests. The
# fields of their cases are read through GetParam(), which that library leaves out.
echo --library=googletest
echo '--suppress=unusedStructMember:*/tests/countdown_test.cpp'
# Those suppressions match in some files alone, and cppcheck would report them unused elsewhere.
echo --suppress=unmatchedSuppression
# From 2.11 on, cppcheck stops following branches after a while, and says so in a line that
# --error-exitcode counts as an error, unless told to follow them all. The help is read whole
# before it is searched: a reader that left at the first match could end cppcheck by SIGPIPE.
help=$(cppcheck --help)
if [[ $help == *--check-level* ]]; then
    echo --check-level=exhaustive
fi
