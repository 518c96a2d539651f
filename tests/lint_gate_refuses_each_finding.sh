#!/usr/bin/env bash
# `.ci/gate lint` on copies of the sources, each with one finding planted that the compiler
# itself accepts, must fail and name the file and the finding:
#   clang-tidy  a typedef in main.cpp, which .clang-tidy's modernize-use-using reports
#   cppcheck    a local in main.cpp that shadows its function's parameter, which only cppcheck
#               reports (as shadowArgument)
# Skips where clang-tidy or cppcheck is missing.
# usage: lint_gate_refuses_each_finding.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
missing=()
for tool in clang-tidy cppcheck; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) || skip "the lint gate needs ${missing[*]}, not installed here"
work_folder
set_up bash "$lib/copy_source.sh" "$source" "$work/sources"

# plant_CASE: plants the finding in the copy, the working directory.
plant_clang_tidy() {
    echo 'typedef int32_t countdown_value;' >>main.cpp
}
plant_cppcheck() {
    cat >>main.cpp <<'EOF'
int32_t atLeastZero(int32_t n)
{
    if (n < 0) {
        const int32_t n = 0;
        return n;
    }
    return n;
}
EOF
}

# CASE, then what the gate must say, an extended regular expression for each line it must have.
cases="
clang-tidy       /main\.cpp:[0-9]+:[0-9]+: error: .*\[modernize-use-using,-warnings-as-errors\]
cppcheck         /main\.cpp:[0-9]+:[0-9]+: .*\[shadowArgument\]
"
for case in $(awk 'NF { print $1 }' <<<"$cases" | uniq); do
    copy=$work/$case
    cp -a "$work/sources" "$copy"
    cd "$copy"
    "plant_${case//-/_}"
    # The build's warnings as errors: the compiler alone passes the finding.
    set_up "${CXX:-c++}" -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Werror \
        -fsyntax-only main.cpp
    if said=$(bash .ci/gate lint 2>&1); then
        fail "$case: the lint gate passed its planted finding; its last lines:"$'\n'"$(tail -n 12 <<<"$said")"
    fi
    named=
    while read -r name pattern; do
        [[ $name == "$case" ]] || continue
        line=$(grep -m 1 -E -- "$pattern" <<<"$said") ||
            fail "$case: the lint gate failed, but said nothing like '$pattern'; its last lines:"$'\n'"$(tail -n 12 <<<"$said")"
        named=${named:-$line}
    done <<<"$cases"
    echo "$case: refused: $named"
    cd "$work"
    rm -rf "$copy"
done
