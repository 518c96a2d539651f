#!/usr/bin/env bash
# Checks lintian's findings against an allow-list in qa/lintian-allowed's form, a line each:
# "*" or a release's codename, then a lintian tag; "#" begins a comment line. Given RELEASE, it
# reads the findings as lintian prints them ("W: countdown: TAG ...", "I: countdown source:
# TAG ...") from FINDINGS or standard input, and fails naming each one that the list does not
# allow on RELEASE: any other line, an error (E:) whatever its tag, and every finding when a
# line of the list is malformed. It always fails naming each line of the list that is not a
# release and a tag; with ALLOWED alone, that is all it checks. No finding at all passes, as
# lintian finding nothing does.
# usage: bash .ci/check-lintian-findings.sh ALLOWED [RELEASE [FINDINGS]]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 3 -- "$@"
export LC_ALL=C
list=$1 release=${2-} findings=${3:-/dev/stdin}
(($# < 2)) || [[ $release =~ ^[a-z][a-z0-9]*$ ]] || script_usage_error "no release's codename: '$release'"
[[ -f $list && -r $list ]] || { echo "no allow-list to read: $list" >&2; exit 1; }

# Lintian's tags are letters, digits and ".+_-" (FSSTND-dir-in-usr, missing-dependency-on-libstdc++).
tag='^[A-Za-z0-9][A-Za-z0-9.+_-]*$'
declare -A allowed=()
faults=() number=0
while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    [[ -n $line && $line != '#'* ]] || continue
    read -r -a fields <<<"$line"
    if ((${#fields[@]} != 2)) || [[ ! ${fields[0]} =~ ^(\*|[a-z][a-z0-9]*)$ || ! ${fields[1]} =~ $tag ]]; then
        faults+=("$list:$number: not a release (\"*\" or a codename) and a lintian tag: $line")
    elif [[ ${fields[0]} == '*' || ${fields[0]} == "$release" ]]; then
        allowed[${fields[1]}]=1
    fi
done <"$list"
((${#faults[@]} == 0)) || printf '%s\n' "${faults[@]}" >&2
(($# >= 2)) || exit $((${#faults[@]} > 0))

# Every line that is not an allowed tag's finding, in lintian's form, is refused; a broken list
# allows nothing.
refused=()
while IFS= read -r finding || [[ -n $finding ]]; do
    [[ -n $finding ]] || continue
    if ((${#faults[@]} == 0)) && [[ $finding =~ ^[WIPX]:\ countdown(\ source)?:\ ([^ ]+)(\ |$) ]] &&
        [[ -n ${allowed[${BASH_REMATCH[2]}]:-} ]]; then
        continue
    fi
    refused+=("$finding")
done <"$findings"
if ((${#faults[@]} && ${#refused[@]})); then
    echo "lintian's findings, none allowed on $release while $list is malformed:" >&2
    printf '  %s\n' "${refused[@]}" >&2
elif ((${#refused[@]})); then
    echo "lintian finds what $list does not allow on $release:" >&2
    printf '  %s\n' "${refused[@]}" >&2
fi
((${#faults[@]} == 0 && ${#refused[@]} == 0))
