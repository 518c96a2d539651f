#!/usr/bin/env bash
# The checks of .ci/check-release.sh that need nothing but the files in RELEASE_DIR: SHA256SUMS
# names every file there but itself, once each, and each checks, so that a user's
# `sha256sum --check --ignore-missing SHA256SUMS` verifies whatever file of the release was
# taken; and every package build whose log (*.build) is there ran the package's tests unless
# it was built under nocheck (as release/make cross-builds): its log holds CTest's summary,
# of at least one test and none failed. At least one build must have run them, as
# release/make's native build does.
# usage: bash .ci/check-release-sums-and-tests.sh RELEASE_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
release_dir=$1
export LC_ALL=C
refuse() { echo "check-release: $*" >&2; exit 1; }

[[ -d $release_dir ]] || refuse "$release_dir is not a folder"
sums=$release_dir/SHA256SUMS
[[ -f $sums ]] || refuse "no SHA256SUMS in $release_dir"
# Its lines as sha256sum writes them: a checksum, a space, a space or "*", a file's name.
if bad=$(grep -nvE '^[0-9a-f]{64} [ *][^/]+$' "$sums"); then
    refuse "SHA256SUMS has lines that are not a checksum and a name: ${bad//$'\n'/; }"
fi
listed=$(sed -E 's/^.{66}//' "$sums" | sort)
[[ -n $listed ]] || refuse "SHA256SUMS names no file"
twice=$(uniq -d <<<"$listed")
[[ -z $twice ]] || refuse "SHA256SUMS names more than once: ${twice//$'\n'/ }"

held=$(cd "$release_dir" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%P\n' | sort)
others=$(cd "$release_dir" && find . -mindepth 1 -maxdepth 1 ! -type f -printf '%P\n' | sort)
[[ -z $others ]] || refuse "$release_dir holds what is not a file: ${others//$'\n'/ }"
left_out=$(comm -23 <(echo "$held") <(echo "$listed"))
[[ -z $left_out ]] || refuse "SHA256SUMS leaves out ${left_out//$'\n'/ }"
missing=$(comm -13 <(echo "$held") <(echo "$listed"))
[[ -z $missing ]] || refuse "SHA256SUMS names what $release_dir lacks: ${missing//$'\n'/ }"
if ! checked=$(cd "$release_dir" && sha256sum --check --strict --quiet SHA256SUMS 2>&1); then
    differ=$(sed -n 's/: FAILED$//p' <<<"$checked")
    [[ -n $differ ]] || differ="what it names: $checked"
    refuse "SHA256SUMS does not match ${differ//$'\n'/ }"
fi

# sbuild's log names the build profiles in its header, and dpkg's options and profiles with the
# build's environment and in the .buildinfo it shows.
ran_tests=0
shopt -s nullglob
logs=("$release_dir"/*.build)
((${#logs[@]})) || refuse "no package build's log (*.build) in $release_dir"
for log in "${logs[@]}"; do
    name=${log##*/} arch=${log%.build} arch=${arch##*_}
    build="the $arch build ($name)"
    under=$(sed -En 's/^(Build Profiles: | ?DEB_BUILD_(OPTIONS|PROFILES)=)//p' "$log" | tr -d '"')
    if [[ " ${under//$'\n'/ } " == *" nocheck "* ]]; then
        echo "$build was built under nocheck: it ran no tests"
        continue
    fi
    if grep -q 'No tests were found' "$log"; then
        refuse "$build ran no tests: its log says \"No tests were found\""
    fi
    summaries=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$log" || true)
    [[ -n $summaries ]] || refuse "$build ran no tests: its log has no CTest summary"
    while read -r _ _ _ failed _ _ _ _ total; do
        ((total > 0)) || refuse "$build ran no tests: \"$summaries\""
        ((failed == 0)) || refuse "$build had tests fail: \"$summaries\""
    done <<<"$summaries"
    echo "$build ran its tests: ${summaries//$'\n'/; }"
    ran_tests=1
done
((ran_tests)) || refuse "no package build in $release_dir ran its tests: each was built under nocheck"
echo "SHA256SUMS names every file of the release, and each checks; each build not under nocheck ran its tests"
