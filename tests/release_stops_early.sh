#!/usr/bin/env bash
# Runs release/make in a checkout of the commit, changed so that the release must be refused,
# and fails unless it stops at once, having made nothing and left what was in its output folder
# as it was, saying why: a release dated after today or not dated yet, a debian/changelog without an entry for
# the release, an output folder that holds a file a release does not make, uncommitted changes.
# usage: release_stops_early.sh SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
bash "$here/lib/commit_of.sh" "$1" "$tree"
commit() { git -C "$tree" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "$1"; }
today=$(date +%F)

# The output folder, holding FILE with its name for its content.
out=$work/out
holding() {
    kept=$1
    rm -rf "$out"
    mkdir "$out"
    echo "$kept" >"$out/$kept"
}

# refused WHY MESSAGE: release/make must fail within a minute, having made nothing and left the
# output folder as it was, saying MESSAGE.
refused() {
    local said status=0 before
    before=$(ls -l --full-time "$out")
    said=$(cd "$tree" && timeout 60 bash release/make "$out" 2>&1) || status=$?
    if ((status == 0)) || compgen -G "$out/*.deb" >/dev/null; then
        echo "release/make went on although $1 (status $status):"; echo "$said"; exit 1
    fi
    grep -qF -- "$2" <<<"$said" || { echo "release/make stopped, as $1, but said:"; echo "$said"; exit 1; }
    if [[ $(ls -l --full-time "$out") != "$before" || $(cat "$out/$kept") != "$kept" ]]; then
        echo "release/make stopped, as $1, but changed its output folder:"; ls -la "$out"; exit 1
    fi
    echo "refused, as $1: $said"
}
holding notes.txt

sed -i "1s/.*/countdown 9.9.9 ($(date --date=tomorrow +%F))/" "$tree/NEWS"
commit tomorrow
refused "the release is dated tomorrow" "after today ($today)"

sed -i "1s/.*/countdown 9.9.9 (unreleased)/" "$tree/NEWS"
commit unreleased
refused "the release is not dated yet" "is not dated yet"

sed -i "1s/.*/countdown 9.9.9 ($today)/" "$tree/NEWS"
commit today
refused "debian/changelog has no entry for it" "debian/changelog's latest entry must be for version 9.9.9-REVISION"

printf 'countdown (9.9.9-1) unstable; urgency=medium\n\n  * Test.\n\n -- test <test@example.invalid>  %s\n\n' \
    "$(date -R)" | cat - "$1/debian/changelog" >"$work/changelog"
cp "$work/changelog" "$tree/debian/changelog"
commit entry
refused "its output folder holds a file of somebody else's" "holds what a release does not make: notes.txt"

# A previous release's files stay as they are until the new one is whole.
holding SHA256SUMS
echo "// a local edit" >>"$tree/main.cpp"
refused "main.cpp has an uncommitted change" "commit first"
