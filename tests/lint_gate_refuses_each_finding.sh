#!/usr/bin/env bash
# `.ci/gate lint` on copies of the sources, each with one finding planted that the compiler
# itself accepts, must fail and name the file and the finding:
#   script-by-find     an unquoted variable in .ci/checks.sh, which only CI runs, in a copy with
#                      no git, whose scripts the gate lists with find
#   script-by-git      the same in .ci/planted, a new script with no suffix that git does not
#                      track yet, in a copy that is a git work tree, whose scripts git lists
#   clang-tidy         a typedef in main.cpp, which .clang-tidy's modernize-use-using reports
#   cppcheck           a local in main.cpp that shadows its function's parameter, which only
#                      cppcheck reports (as shadowArgument)
# Skips where clang-tidy, cppcheck, shellcheck or git is missing.
# usage: lint_gate_refuses_each_finding.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
missing=()
for tool in clang-tidy cppcheck shellcheck git; do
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
# shellcheck disable=SC2016 # the planted script's own expansions
unquoted='checked=$PWD
echo "+ checked" $checked'
plant_script_by_find() {
    echo "$unquoted" >>.ci/checks.sh
}
plant_script_by_git() {
    set_up git init --quiet
    printf '#!/usr/bin/env bash\nset -euo pipefail\n%s\n' "$unquoted" >.ci/planted
}

# CASE, then what the gate must say, an extended regular expression for each line it must have.
cases="
script-by-find   ^\.ci/checks\.sh:[0-9]+:[0-9]+: .*\[SC2086\]$
script-by-find   ^the lint gate fails on shellcheck .* findings above, in: \.ci/checks\.sh$
script-by-git    ^\.ci/planted:[0-9]+:[0-9]+: .*\[SC2086\]$
script-by-git    ^the lint gate fails on shellcheck .* findings above, in: \.ci/planted$
clang-tidy       /main\.cpp:[0-9]+:[0-9]+: error: .*\[modernize-use-using,-warnings-as-errors\]
cppcheck         /main\.cpp:[0-9]+:[0-9]+: .*\[shadowArgument\]
"
for case in $(awk 'NF { print $1 }' <<<"$cases" | uniq); do
    copy=$work/$case
    cp -a "$work/sources" "$copy"
    cd "$copy"
    "plant_${case//-/_}"
    if [[ $case == clang-tidy || $case == cppcheck ]]; then
        # The build's warnings as errors: the compiler alone passes the finding.
        set_up "${CXX:-c++}" -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Werror \
            -fsyntax-only main.cpp
    fi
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
