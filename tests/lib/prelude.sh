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

# in_french: French for what follows (LANG), from a locale of the machine's or one made in
# $work from glibc's definitions, or the test is skipped, saying why.
in_french() {
    local locales
    unset LC_ALL LANGUAGE
    export LANG=fr_FR.UTF-8
    locales=$(locale -a 2>/dev/null || true)
    grep -qix 'fr_FR\.utf-\?8' <<<"$locales" && return
    command -v localedef >/dev/null || skip "no French locale here, nor localedef to make one"
    mkdir -p "$work/locales"
    localedef -i fr_FR -f UTF-8 "$work/locales/fr_FR.UTF-8" 2>/dev/null ||
        [[ -f $work/locales/fr_FR.UTF-8/LC_CTYPE ]] ||
        skip "no French locale here, and localedef cannot make one (the locales package has its definitions)"
    export LOCPATH=$work/locales
}

# refuses_each_fault GOOD COUNT <<<CASES: each line of CASES, "FAULT | WHAT THE REFUSAL SAYS |
# HOW IT IS MADE", is made in a copy of the folder GOOD (HOW run there by bash), and the test's
# function check_copy COPY must then fail, saying each part of WHAT, " ... " between them, in
# that order. COUNT is how many faults the table has, so that none goes untried.
refuses_each_fault() {
    local good=$1 count=$2 fault expected making copy said rest part tried=0
    while IFS='|' read -r fault expected making; do
        [[ -n $fault ]] || continue
        fault=${fault%"${fault##*[! ]}"} expected=${expected# } expected=${expected%"${expected##*[! ]}"}
        copy=$work/${fault// /-}
        cp -r "$good" "$copy"
        (cd "$copy" && eval "$making") || broken "$fault: could not make it with: $making"
        if said=$(check_copy "$copy" 2>&1); then
            fail "$fault: the check passed, saying: ${said##*$'\n'}"
        fi
        rest=$said
        while [[ -n $expected ]]; do
            part=${expected%% ... *}
            [[ $rest == *"$part"* ]] ||
                fail "$fault: the check refused, but its end said:"$'\n'"$(tail -n 6 <<<"$said")"$'\n'"rather than: $part"
            rest=${rest#*"$part"}
            if [[ $expected == *" ... "* ]]; then expected=${expected#* ... }; else expected=; fi
        done
        echo "$fault: refused: $(tail -n 2 <<<"$said" | paste -sd '|')"
        tried=$((tried + 1))
    done
    ((tried == count)) || broken "tried $tried faults of the table's $count"
}

# The project's top folder, and tools/, whose helpers the tests share with the release and CI;
# and tools/library.sh, whose script_args reads a test's arguments as the scripts' (its header
# the test's --help, its usage line what a wrong argument prints), and whose lookups they share.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../tools/library.sh
source "$top/tools/library.sh"
# shellcheck disable=SC2034  # for the tests that source this
tools=$top/tools lib=$top/tests/lib
