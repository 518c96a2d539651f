#!/usr/bin/env bash
# Makes the source tarball from a clean copy of the commit and fails unless it holds, under one
# top folder and dated by the release, the files that git tracks but debian/; unless a second
# clone, and the tarball unpacked where there is no git to ask, both on tmpfs where it can and
# under the conditions of lib/other_conditions.sh, make the same bytes; and unless a changed
# tracked file stops it. Then builds and runs the countdown in the unpacked tarball. A version
# still to come (RELEASE_DATE "unreleased") must make no tarball, saying what to do; the rest is
# then tried on a commit of the copy with NEWS dated today, as it will be on the release day.
# usage: makes_source_tarball.sh SOURCE_DIR VERSION RELEASE_DATE
set -euo pipefail
source=$1 version=$2 released=$3
here=$(cd "$(dirname "$0")" && pwd)
top=countdown-$version
work=$(mktemp -d)
again=$(bash "$here/lib/tmpfs_folder.sh")
trap 'rm -rf "$work" "$again"' EXIT

commit=$work/commit
bash "$here/lib/commit_of.sh" "$source" "$commit"

committed=$(bash "$commit/release/version.sh" "$commit" 2>/dev/null || echo "no version")
[[ $committed == "$version $released" ]] ||
    { echo "NEWS gives $version of $released here, but $committed in the commit: commit first"; exit 1; }

# Makes the tarball of TREE in TREE/build, as the README says; what it printed goes to $log.
log=$work/log
dist() {
    rm -f "$1/build/$top.tar.gz"
    cmake -S "$1" -B "$1/build" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build "$1/build" --target dist >"$log" 2>&1
}
if [[ $released == unreleased ]]; then
    if dist "$commit"; then echo "made a tarball of $version, which NEWS has unreleased"; exit 1; fi
    grep -qF "no source tarball: NEWS's newest entry, for $version, is unreleased; date it first" "$log" ||
        { echo "made no tarball of the unreleased $version, but said:"; cat "$log"; exit 1; }
    released=$(date -u +%F)
    sed -i "1s/ (unreleased)\$/ ($released)/" "$commit/NEWS"
    git -C "$commit" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "$released"
    echo "no tarball of the unreleased $version; the rest with NEWS dated $released"
fi
dist "$commit" || { cat "$log"; exit 1; }
tarball=$work/$top.tar.gz
mv "$commit/build/$top.tar.gz" "$tarball"

members=$(tar --list --gzip --file "$tarball")
dated=$(TZ=UTC tar --list --verbose --full-time --gzip --file "$tarball" |
        grep -vF " $released 00:00:00 " || true)
[[ -z $dated ]] || { echo "dated otherwise than $released:"; echo "$dated"; exit 1; }
diff <(git -C "$commit" ls-files -- . ':!:debian' | sed "s|^|$top/|") - <<<"$members" ||
    { echo "the tarball's files (>) differ from those git tracks but debian/ (<), or are out of order"; exit 1; }

(
    # shellcheck source=lib/other_conditions.sh
    source "$here/lib/other_conditions.sh"
    git clone --quiet "$commit" "$again/clone"
    dist "$again/clone" || { cat "$log"; exit 1; }
    mkdir "$again/unpacked"
    tar --extract --gzip --file "$tarball" --directory "$again/unpacked"
    dist "$again/unpacked/$top" || { cat "$log"; exit 1; }
)
for other in "$again/clone/build/$top.tar.gz" "$again/unpacked/$top/build/$top.tar.gz"; do
    if ! cmp "$tarball" "$other"; then
        listing() { tar --list --verbose --gzip --file "$1"; }
        diff <(listing "$tarball") <(listing "$other") || true
        exit 1
    fi
done

# refused WHY MESSAGE: making the tarball of the commit's copy must fail, saying MESSAGE.
refused() {
    if dist "$commit"; then
        echo "made a tarball although $1"
        exit 1
    fi
    grep -qF -- "$2" "$log" || { echo "stopped, as $1, but said:"; cat "$log"; exit 1; }
}
echo "// a local edit" >>"$commit/main.cpp"
refused "main.cpp has an uncommitted change" " M main.cpp"
git -C "$commit" checkout --quiet main.cpp

bash "$here/run_command_counts_down.sh" "$again/unpacked/$top"
echo "$(wc -l <<<"$members") files; the same bytes from a clone and from the tarball unpacked" \
    "in $again: $(sha256sum <"$tarball")"
