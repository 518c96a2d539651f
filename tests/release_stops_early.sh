#!/usr/bin/env bash
# Runs release/make in a checkout of the commit, changed so that the release must be refused,
# and fails unless it stops at once, having made nothing and left what was in its output folder
# as it was, saying why: a release dated after today or not dated yet, a debian/changelog without
# an entry for the release, an output folder that holds a file a release does not make,
# uncommitted changes, a tree that is not a git checkout, a qa/architectures that does not
# release this machine's architecture. release/make takes its dates on UTC's clock: all this is
# tried under a time zone fourteen hours ahead of UTC and under one twelve hours behind, one of
# which at any moment has a date other than UTC's. Skipped (77) where not run as root, which
# release/make needs before it looks at anything.
# usage: release_stops_early.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
((EUID == 0)) || skip "release/make needs root, and refuses anyone else first"
source=$1
work_folder
zones=(UTC-14 UTC+12)  # POSIX's sign: UTC-14 is fourteen hours ahead
today=$(date -u +%F)
dates=$(for zone in "${zones[@]}"; do TZ=$zone date +%F; done)
grep -qvxF "$today" <<<"$dates" || broken "neither ${zones[*]} has a date other than UTC's $today: ${dates//$'\n'/ }"

# The output folder, holding FILE with its name for its content.
holding() {
    kept=$1
    rm -rf "$out"
    mkdir "$out"
    echo "$kept" >"$out/$kept"
}

# refused WHY MESSAGE: release/make must fail within a minute, having made nothing and left the
# output folder as it was, saying MESSAGE. Its TMPDIR names a folder that does not exist, so that
# a work folder made there before it refuses makes it fail otherwise.
refused() {
    local said status=0 before
    before=$(ls -l --full-time "$out")
    said=$(cd "$tree" && TMPDIR=$no_tmp timeout 60 bash release/make "$out" 2>&1) || status=$?
    [[ ! -e $no_tmp ]] || fail "in $TZ, release/make stopped, as $1, but made its TMPDIR"
    if ((status == 0)) || compgen -G "$out/*.deb" >/dev/null; then
        fail "in $TZ, release/make went on although $1 (status $status):"$'\n'"$said"
    fi
    grep -qF -- "$2" <<<"$said" || fail "in $TZ, release/make stopped, as $1, but said:"$'\n'"$said"
    if [[ $(ls -l --full-time "$out") != "$before" || $(cat "$out/$kept") != "$kept" ]]; then
        fail "in $TZ, release/make stopped, as $1, but changed its output folder:"$'\n'"$(ls -la "$out")"
    fi
    echo "in $TZ, refused, as $1: $said"
}

for zone in "${zones[@]}"; do
    export TZ=$zone
    tree=$work/$zone/tree out=$work/$zone/out no_tmp=$work/$zone/no-tmp
    mkdir "$work/$zone"
    set_up bash "$lib/commit_of.sh" "$source" "$tree"
    commit() { git -C "$tree" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "$1"; }
    holding notes.txt

    sed -i "1s/.*/countdown 9.9.9 ($(date -u --date=tomorrow +%F))/" "$tree/NEWS"
    commit tomorrow
    refused "the release is dated tomorrow" "after today ($today)"

    sed -i "1s/.*/countdown 9.9.9 (unreleased)/" "$tree/NEWS"
    commit unreleased
    refused "the release is not dated yet" "is not dated yet"

    sed -i "1s/.*/countdown 9.9.9 ($today)/" "$tree/NEWS"
    commit today
    refused "debian/changelog has no entry for it" "debian/changelog's latest entry must be for version 9.9.9-REVISION"

    printf 'countdown (9.9.9-1) unstable; urgency=medium\n\n  * Test.\n\n -- test <test@example.invalid>  %s\n\n' \
        "$(date -R)" | cat - "$source/debian/changelog" >"$work/$zone/changelog"
    cp "$work/$zone/changelog" "$tree/debian/changelog"
    commit entry
    refused "its output folder holds a file of somebody else's" "holds what a release does not make: notes.txt"

    # A previous release's files stay as they are until the new one is whole.
    holding SHA256SUMS
    echo "// a local edit" >>"$tree/main.cpp"
    refused "main.cpp has an uncommitted change" "commit first"

    mv "$tree/.git" "$work/$zone/git"
    refused "its tree is not a git checkout" "is not a git checkout: a release is made of a commit"
    mv "$work/$zone/git" "$tree/.git"
    git -C "$tree" checkout --quiet main.cpp

    native=$(dpkg --print-architecture)
    awk -v arch="$native" '$1 == arch { $4 = "no" } 1' "$tree/qa/architectures" >"$work/$zone/architectures"
    cp "$work/$zone/architectures" "$tree/qa/architectures"
    [[ $(awk -v arch="$native" '$1 == arch { print $4 }' "$tree/qa/architectures") == no ]] ||
        broken "qa/architectures, edited, still releases $native: $(cat "$tree/qa/architectures")"
    commit "$native not released"
    refused "qa/architectures does not release this machine's architecture" "qa/architectures does not release $native"
done
