#!/usr/bin/env bash
# Every shell script of the tree passes shellcheck: the files named *.sh, and those whose first
# line runs a shell, as the commands with no suffix do. The tree is what a checkout tracks or
# would (untracked but not ignored, so that a new script is checked before it is committed), or,
# in an unpacked source tarball with no git to ask, everything but the build folders. Then the
# check is tried on two copies of the tree, each with an unquoted variable planted in a script
# that only CI runs, which the copy's listing must name and the check (over that script alone,
# the rest having passed already) must refuse, naming its file and the finding:
#   by-find  in .ci/run, in a copy with no git, whose scripts find lists
#   by-git   in .ci/planted, a new script with no suffix that git does not track yet, in a copy
#            that is a git work tree with the rest committed
# Skips where shellcheck or git is missing.
# usage: shell_scripts_pass_shellcheck.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
missing=()
for tool in shellcheck git; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) || skip "checking the shell scripts needs ${missing[*]}, not installed here"
version=$(shellcheck --version | sed -n 's/^version: //p')
work_folder

# shell_scripts: the shell scripts of the tree that is the working directory, NUL-separated and
# sorted.
shell_scripts() {
    local file line shebang='^#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)'
    if [[ -e .git ]]; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . \( -path ./.git -o -type d -path './build*' \) -prune -o -type f -printf '%P\0'
    fi | sort -z | while IFS= read -r -d '' file; do
        # A tracked file may be gone from the working tree.
        [[ -f $file ]] || continue
        line=
        [[ $file == *.sh ]] || IFS= read -r line <"$file" || true
        if [[ $file == *.sh || $line =~ $shebang ]]; then
            printf '%s\0' "$file"
        fi
    done
}

# check_tree TREE [SCRIPT]: shellcheck over TREE's shell scripts, its findings on standard
# error and the files they are in named, as it fails; with SCRIPT, which the listing must name,
# over that one alone, the rest being the same files that the tree's own check has passed.
# Each step checked, since it also runs where set -e does not hold (a command substitution, a
# condition).
check_tree() (
    cd "$1" || broken "no folder $1"
    shell_scripts >"$work/scripts" || broken "the shell scripts of $1 could not be listed"
    mapfile -d '' scripts <"$work/scripts"
    ((${#scripts[@]})) || fail "no shell script found in $1"
    if (($# > 1)); then
        grep -qxF -- "$2" <<<"$(printf '%s\n' "${scripts[@]}")" ||
            fail "$2 is not among the shell scripts listed in $1"
        scripts=("$2")
    fi
    # The script's own folder, for following what each sources.
    if ! findings=$(shellcheck --external-sources --source-path=SCRIPTDIR --format=gcc \
        "${scripts[@]}" 2>&1); then
        echo "$findings" >&2
        fail "shellcheck $version's findings above, in: $(cut -d: -f1 <<<"$findings" | sort -u | paste -s -d ' ')"
    fi
    echo "shellcheck $version passes the ${#scripts[@]} shell scripts of $1"
)

check_tree "$source" || exit

# plant_CASE: plants the finding in the copy, the working directory.
# shellcheck disable=SC2016 # the planted script's own expansions
unquoted='checked=$PWD
echo "+ checked" $checked'
plant_by_find() {
    echo "$unquoted" >>.ci/run
    planted=.ci/run
}
plant_by_git() {
    set_up git init --quiet
    set_up git add --all
    set_up git -c user.name=test -c user.email=test@example.invalid commit --quiet -m copy
    printf '#!/usr/bin/env bash\nset -euo pipefail\n%s\n' "$unquoted" >.ci/planted
    planted=.ci/planted
}

# CASE, then an extended regular expression for each line the refusal must have.
cases="
by-find  ^\.ci/run:[0-9]+:[0-9]+: .*\[SC2086\]$
by-find  ^FAILED: shellcheck .*'s findings above, in: \.ci/run$
by-git   ^\.ci/planted:[0-9]+:[0-9]+: .*\[SC2086\]$
by-git   ^FAILED: shellcheck .*'s findings above, in: \.ci/planted$
"
set_up bash "$lib/copy_source.sh" "$source" "$work/sources"
for case in $(awk 'NF { print $1 }' <<<"$cases" | uniq); do
    copy=$work/$case
    cp -a "$work/sources" "$copy"
    cd "$copy" || broken "no folder $copy"
    "plant_${case//-/_}"
    cd "$work" || broken "no folder $work"
    status=0
    said=$(check_tree "$copy" "$planted" 2>&1) || status=$?
    ((status == 1)) ||
        fail "$case: status $status, not 1, with a finding planted; the last lines:"$'\n'"$(tail -n 12 <<<"$said")"
    while read -r name pattern; do
        [[ $name == "$case" ]] || continue
        grep -q -E -- "$pattern" <<<"$said" ||
            fail "$case: refused, but said nothing like '$pattern'; the last lines:"$'\n'"$(tail -n 12 <<<"$said")"
    done <<<"$cases"
    echo "$case: refused: $(tail -n 1 <<<"$said")"
    rm -rf "$copy"
done
