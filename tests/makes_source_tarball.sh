#!/usr/bin/env bash
# Makes the source tarball from a clean copy of the commit and fails unless it holds, under one
# top folder and dated by the release, the files that git tracks but debian/; unless a second
# clone, and the tarball unpacked where there is no git to ask, both on tmpfs where it can and
# under the conditions of lib/other_conditions.sh, make the same bytes; and unless a changed
# tracked file stops it. Then builds and runs the countdown in the unpacked tarball. A version
# still to come (RELEASE_DATE "unreleased") must make no tarball, saying what to do; the rest is
# then tried on a commit of the copy with NEWS dated today, as it will be on the release day.
# usage: makes_source_tarball.sh SOURCE_DIR VERSION RELEASE_DATE
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 3 3 -- "$@"
source=$1 version=$2 released=$3
top=countdown-$version
work_folder
again=$(bash "$lib/tmpfs_folder.sh") || broken "no folder for the second making"
removed_at_exit+=("$again")

commit=$work/commit
set_up bash "$lib/commit_of.sh" "$source" "$commit"

committed=$(news_version "$commit" 2>/dev/null || echo "no version")
[[ $committed == "$version $released" ]] ||
    broken "NEWS gives $version of $released here, but $committed in the commit: commit first"

# Makes the tarball of TREE in TREE/build, as the README says; what it printed goes to $log.
log=$work/log
dist() {
    rm -f "$1/build/$top.tar.gz"
    cmake -S "$1" -B "$1/build" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build "$1/build" --target dist >"$log" 2>&1
}
if [[ $released == unreleased ]]; then
    if dist "$commit"; then fail "made a tarball of $version, which NEWS has unreleased"; fi
    grep -qF "no source tarball: NEWS's newest entry, for $version, is unreleased; date it first" "$log" ||
        fail "made no tarball of the unreleased $version, but said:"$'\n'"$(cat "$log")"
    released=$(date -u +%F)
    sed -i "1s/ (unreleased)\$/ ($released)/" "$commit/NEWS"
    git -C "$commit" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "$released"
    echo "no tarball of the unreleased $version; the rest with NEWS dated $released"
fi
dist "$commit" || fail "cmake --build --target dist failed:"$'\n'"$(cat "$log")"
tarball=$work/$top.tar.gz
mv "$commit/build/$top.tar.gz" "$tarball"

members=$(LC_ALL=C tar --list --gzip --file "$tarball")
[[ -n $members ]] || fail "the tarball lists no file"
dated=$(TZ=UTC LC_ALL=C tar --list --verbose --full-time --gzip --file "$tarball" |
        grep -vF " $released 00:00:00 " || true)
[[ -z $dated ]] || fail "dated otherwise than $released:"$'\n'"$dated"
tracked=$(git -C "$commit" ls-files -- . ':!:debian' | sed "s|^|$top/|")
[[ -n $tracked ]] || broken "git tracks no file in the copy"
diff <(echo "$tracked") - <<<"$members" ||
    fail "the tarball's files (>) differ from those git tracks but debian/ (<), or are out of order"

(
    # shellcheck source=lib/other_conditions.sh
    source "$lib/other_conditions.sh"
    set_up git clone --quiet "$commit" "$again/clone"
    dist "$again/clone" || fail "the clone made no tarball:"$'\n'"$(cat "$log")"
    mkdir "$again/unpacked"
    tar --extract --gzip --file "$tarball" --directory "$again/unpacked"
    dist "$again/unpacked/$top" || fail "the unpacked tarball made no tarball:"$'\n'"$(cat "$log")"
)
for other in "$again/clone/build/$top.tar.gz" "$again/unpacked/$top/build/$top.tar.gz"; do
    if ! cmp "$tarball" "$other"; then
        listing() { LC_ALL=C tar --list --verbose --gzip --file "$1"; }
        diff <(listing "$tarball") <(listing "$other") || true
        fail "$other differs from the first tarball, as above"
    fi
done

# refused WHY MESSAGE: making the tarball of the commit's copy must fail, saying MESSAGE.
refused() {
    if dist "$commit"; then
        fail "made a tarball although $1"
    fi
    grep -qF -- "$2" "$log" || fail "stopped, as $1, but said:"$'\n'"$(cat "$log")"
}
echo "// a local edit" >>"$commit/main.cpp"
refused "main.cpp has an uncommitted change" " M main.cpp"
git -C "$commit" checkout --quiet main.cpp

bash "$tools/check-run-command.sh" "$again/unpacked/$top"
echo "$(wc -l <<<"$members") files; the same bytes from a clone and from the tarball unpacked" \
    "in $again: $(sha256sum <"$tarball")"
