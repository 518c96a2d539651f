# shellcheck shell=bash
# Sourced first by every shell test. A test ends in one of four ways, which CTest and a reader
# tell apart: it passes (status 0); a check fails (1, "FAILED: what differs"); it cannot be tried
# here (77, "SKIPPED: why", which CTest counts as skipped); or what it needs could not be made
# (99, "set-up failed: what"), which is a fault of the machine or of the test, not of what it
# checks.
set -Eeuo pipefail
# A command that fails unchecked is a failed check, named with its line.
trap 'echo "FAILED at line $LINENO of ${BASH_SOURCE[0]##*/}: $BASH_COMMAND (status $?)" >&2' ERR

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

# The project's top folder, and tools/, whose helpers the tests share with the release and CI;
# and tools/library.sh, whose script_args reads a test's arguments as the scripts' (its header
# the test's --help, its usage line what a wrong argument prints), and whose lookups they share.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../tools/library.sh
source "$top/tools/library.sh"
# shellcheck disable=SC2034  # for the tests that source this
tools=$top/tools lib=$top/tests/lib
