#!/usr/bin/env bash
# Compares two makings of the release of one commit, CONTROL and MADE, byte for byte: they
# must hold the same files by name, and each file must be the same bytes in both, but for the
# records of a making, which may differ from one making to the next. The records are the files
# that the RECORD patterns match, by default those that release/make writes of a making: the
# build logs (*.build), the .buildinfo and .changes files, and SHA256SUMS over them. What
# ships, the packages (*.deb), the source package's .dsc, its Debian tarball (*.debian.tar.xz)
# and the tarballs (*.tar.gz), is never a record: a RECORD pattern that matches one of them is
# refused. Each making must hold at least one of each of those four, so that the comparison
# compares something. With --records, prints the default RECORD patterns, a line each, for
# .ci/reproduce-release.sh to leave out of diffoscope's comparison too.
# usage: bash .ci/same-release.sh CONTROL MADE [RECORD...]
#        bash .ci/same-release.sh --records
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 - --records -- "$@"
export LC_ALL=C
records=('*.build' '*.buildinfo' '*.changes' SHA256SUMS)
if [[ $1 == --records ]]; then
    (($# == 1)) || script_usage_error "--records takes no other argument"
    printf '%s\n' "${records[@]}"
    exit 0
fi
(($# >= 2)) || script_usage_error "$# argument, where it takes CONTROL and MADE"
control=$1 made=$2
shift 2
(($# == 0)) || records=("$@")
# What ships, a kind a line: its pattern, then its name.
kinds='*.deb            package
*.dsc            source package
*.debian.tar.xz  Debian tarball
*.tar.gz         tarball'
for folder in "$control" "$made"; do
    [[ -d $folder ]] || { echo "same-release: $folder is not a folder" >&2; exit 1; }
done

# is_artifact NAME: whether NAME is of a kind that ships; is_record NAME: whether a RECORD
# pattern matches it; holds NAMES PATTERN: whether one of NAMES, a line each, matches PATTERN.
is_artifact() {
    local pattern _
    while read -r pattern _; do
        # shellcheck disable=SC2053 # a pattern
        [[ $1 != $pattern ]] || return 0
    done <<<"$kinds"
    return 1
}
is_record() {
    local pattern
    for pattern in "${records[@]}"; do
        # shellcheck disable=SC2053 # a pattern
        [[ $1 != $pattern ]] || return 0
    done
    return 1
}
holds() {
    local name
    while read -r name; do
        # shellcheck disable=SC2053 # a pattern
        [[ -z $name || $name != $2 ]] || return 0
    done <<<"$1"
    return 1
}

problems=()
for folder in "$control" "$made"; do
    odd=$(find "$folder" -mindepth 1 ! -type f -printf '%P\n')
    [[ -z $odd ]] || problems+=("not a regular file in $folder: ${odd//$'\n'/ }")
done
control_names=$(find "$control" -mindepth 1 -type f -printf '%P\n' | sort)
made_names=$(find "$made" -mindepth 1 -type f -printf '%P\n' | sort)
only_control=$(comm -23 <(echo "$control_names") <(echo "$made_names") | grep . || true)
only_made=$(comm -13 <(echo "$control_names") <(echo "$made_names") | grep . || true)
[[ -z $only_control ]] || problems+=("only in $control: ${only_control//$'\n'/ }")
[[ -z $only_made ]] || problems+=("only in $made: ${only_made//$'\n'/ }")

# Each kind of what ships, in each making.
while read -r pattern kind; do
    for folder in "$control" "$made"; do
        names=$control_names
        [[ $folder == "$control" ]] || names=$made_names
        holds "$names" "$pattern" || problems+=("$folder holds no $kind ($pattern): nothing of that kind compared")
    done
done <<<"$kinds"

# A record pattern that matches what ships would leave it out of diffoscope's comparison.
for pattern in "${records[@]}"; do
    matched=()
    while read -r name; do
        # shellcheck disable=SC2053 # a pattern
        [[ -z $name || $name != $pattern ]] || ! is_artifact "$name" || matched+=("$name")
    done <<<"$control_names"$'\n'"$made_names"
    ((${#matched[@]} == 0)) ||
        problems+=("the record pattern '$pattern' matches what ships: $(printf '%s\n' "${matched[@]}" | sort -u | paste -sd ' '); records are only the build logs, .buildinfo, .changes and SHA256SUMS")
done

# What ships is compared whatever the records say; what else is not a record, too.
compared=0 left_out=()
while read -r name; do
    [[ -n $name ]] || continue
    if ! is_artifact "$name" && is_record "$name"; then
        left_out+=("$name")
        continue
    fi
    [[ $'\n'$made_names$'\n' == *$'\n'"$name"$'\n'* ]] || continue
    status=0
    said=$(cmp -- "$control/$name" "$made/$name" 2>&1) || status=$?
    case $status in
        0) compared=$((compared + 1)) ;;
        1) problems+=("$name differs: ${said##*differ: }") ;;
        *) problems+=("cmp cannot compare $name: $said") ;;
    esac
done <<<"$control_names"

if ((${#problems[@]})); then
    printf 'same-release: %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "the same bytes in $control and $made: $compared files; records, not compared: ${left_out[*]:-none}"
