# shellcheck shell=bash
# Sourced first by every shell test. A test ends in one of four ways, which CTest and a reader
# tell apart: it passes (status 0); a check fails (1, "FAILED: what differs"); it cannot be tried
# here (77, "SKIPPED: why", which CTest counts as skipped); or what it needs could not be made
# (99, "set-up failed: what"), which is a fault of the machine or of the test, not of what it
# checks.
set -Eeuo pipefail
# A command that fails unchecked is a failed check, named with its line.
trap 'echo "FAILED at line $LINENO of ${BASH_SOURCE[0]##*/}: $BASH_COMMAND (status $?)" >&2' ERR

# takes N "$@": the test's arguments, N of them, or its usage (its header's "usage:" line), on
# standard output for --help with status 0, else on standard error with status 2.
takes() {
    local usage
    usage=$(sed -n 's/^# usage: /usage: /p' "$0")
    if [[ ${2:-} == --help ]]; then echo "$usage"; exit 0; fi
    if (($# - 1 != $1)) || [[ ${2:-} == -* ]]; then echo "$usage" >&2; exit 2; fi
}

# fail MESSAGE...: the check failed, saying what differs.
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# skip WHY...: the test cannot be tried here.
skip() {
    echo "SKIPPED: $*"
    exit 77
}

# broken WHAT...: the set-up failed.
broken() {
    echo "set-up failed: $*" >&2
    exit 99
}

# set_up COMMAND...: runs a step of the set-up, whose failure is a broken set-up.
set_up() {
    "$@" || broken "$* (status $?)"
}

# expect_equal WHAT EXPECTED ACTUAL: fails, naming WHAT, unless the two are the same.
expect_equal() {
    [[ $3 == "$2" ]] || fail "$1: expected '$2', got '$3'"
}

# work_folder: a new folder, its path in $work, removed when the test ends.
removed_at_exit=()
trap 'rm -rf --one-file-system "${removed_at_exit[@]}"' EXIT
work_folder() {
    work=$(mktemp -d) || broken "no temporary folder in ${TMPDIR:-/tmp}"
    removed_at_exit+=("$work")
}

# The project's top folder, and tools/, whose helpers the tests share with the release and CI,
# and its library, whose lookups they share too.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../tools/library.sh
source "$top/tools/library.sh"
# shellcheck disable=SC2034  # for the tests that source this
tools=$top/tools lib=$top/tests/lib
