#!/usr/bin/env bash
# .ci/check-glibc-floor.sh, which the release runs on its binary tarball's executable, under
# the C locale and under French, whose readelf translates the headings it reads: it must refuse
# an executable that asks for a glibc version above the floor, accept one that asks for none
# above it, and fail on one that asks for no glibc version at all, on a floor that is no
# version, and on a file that is no executable. The executables are built here with COMPILER;
# the newest version each asks for is read here in the C locale.
# usage: glibc_floor_check_refuses_newer.sh COMPILER
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
compiler=$1
check=$top/.ci/check-glibc-floor.sh
work_folder
echo 'int main() { return 0; }' >"$work/main.cpp"
set_up "$compiler" -o "$work/dynamic" "$work/main.cpp"
set_up "$compiler" -static -o "$work/static" "$work/main.cpp"
newest=$(LC_ALL=C readelf --version-info --wide "$work/dynamic" |
         sed -n '/\.gnu\.version_r/,$ s/.* Name: GLIBC_\([0-9.]*\) .*/\1/p' | sort -uV | tail -n 1)
[[ -n $newest ]] || broken "the program built here asks for no glibc version"
floor=$(grep -vE '^(#|$)' "$top/qa/glibc-floor")
# A floor just below the newest version it asks for: its last number one less, or gone.
[[ $newest =~ ^(.*)\.([0-9]+)$ ]] || broken "no glibc version: $newest"
if ((BASH_REMATCH[2] > 0)); then below=${BASH_REMATCH[1]}.$((BASH_REMATCH[2] - 1)); else below=${BASH_REMATCH[1]}; fi

# refused WHERE MESSAGE EXECUTABLE [FLOOR]: the check must fail on EXECUTABLE, saying MESSAGE.
refused() {
    local said
    if said=$(bash "$check" "${@:3}" 2>&1); then fail "$1: the check passed ${*:3}, saying: $said"; fi
    grep -qF -- "$2" <<<"$said" || fail "$1: the check refused ${*:3}, but said: $said"
    echo "$1: refused ${3##*/}${4:+ for $4}: ${said##*$'\n'}"
}
# accepted WHERE EXECUTABLE [FLOOR]
accepted() {
    local said
    said=$(bash "$check" "${@:2}" 2>&1) || fail "$1: the check refused ${*:2}, saying: $said"
    echo "$1: accepted ${2##*/}${3:+ for $3}: ${said##*$'\n'}"
}
try_all() {
    refused "$1" "it needs glibc $newest, above the floor $below" "$work/dynamic" "$below"
    accepted "$1" "$work/dynamic" "$newest"
    if [[ $(printf '%s\n' "$newest" "$floor" | sort -V | tail -n 1) != "$floor" ]]; then
        refused "$1" "it needs glibc $newest, above the floor $floor" "$work/dynamic"
    else
        echo "$1: built here, it asks for glibc $newest, not above qa/glibc-floor's $floor"
    fi
    refused "$1" "finds no glibc symbol version" "$work/static"
    refused "$1" "no glibc version for the floor: 'two'" "$work/dynamic" two
    refused "$1" "readelf cannot read $work/main.cpp" "$work/main.cpp" "$newest"
}

(export LC_ALL=C; try_all "in the C locale")

# French, where readelf must then speak it, or the half in French would try nothing that the C
# locale does not.
in_french
french=$(readelf --version-info --wide "$work/dynamic")
grep -q ' Nom: GLIBC_' <<<"$french" ||
    skip "readelf speaks no French under $LANG (binutils' translations are in binutils-common)"
try_all "in French"
