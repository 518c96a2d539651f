#!/usr/bin/env bash
# Makes a release tarball in OUT_DIR: `dist`, the source tarball (the upstream source: everything
# but debian/, which the Debian source package carries in a tarball of its own, as other
# distributions' packagers expect and lintian asks), or `binary`, the executable and manual
# page that `cmake --install` put into PREFIX, with the README and the licence, laid out to be
# unpacked into a prefix and named for the GNU system type it runs on. Made from the same
# commit they come out the same byte for byte whatever the folder, file system, umask, clock,
# time zone or locale: every date in them is the release date, every mode is set here, and
# every list of files is sorted.
# usage: bash tools/tarball.sh dist SOURCE_DIR OUT_DIR VERSION RELEASE_DATE
#        bash tools/tarball.sh binary SOURCE_DIR OUT_DIR VERSION RELEASE_DATE PREFIX GNU_TYPE
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 5 7 -- "$@"
kind=$1
[[ ($kind == dist && $# == 5) || ($kind == binary && $# == 7) ]] || script_usage_error "no tarball $kind of $# arguments"
source=$2 out=$3 version=$4 released=$5
export LC_ALL=C TZ=UTC
script_temp_folder
work=$script_folder

epoch=$(date --date="$released" +%s)

# tarball NAME DIR: NAME.tar.gz in OUT_DIR of the files whose names, relative to DIR, come
# NUL-separated on standard input, under the top folder NAME. Made whole here, it is copied
# into OUT_DIR under a name of its own and renamed there, so that OUT_DIR never holds one
# half-written.
tarball() {
    sort -z |
        tar --create --format=gnu --directory="$2" --null --no-recursion --files-from=- \
            --transform="flags=r;s|^|$1/|" --mtime="@$epoch" \
            --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX |
        gzip -9n >"$work/$1.tar.gz"
    cp -- "$work/$1.tar.gz" "$partial"
    chmod --reference="$work/$1.tar.gz" -- "$partial"
    mv -- "$partial" "$out/$1.tar.gz"
}
# The name it has there until it is whole, known here, as tarball runs in a pipeline's
# subshell, so that what a stopped copy left goes.
partial=$out/.countdown-tarball-$$.partial
script_at_exit() { rm -f -- "$partial"; }

dist() {
    if [[ -e $source/.git ]]; then
        # From a checkout the tarball is the commit: the files git tracks, as committed.
        local changed
        changed=$(git -C "$source" status --porcelain --untracked-files=no)
        if [[ -n $changed ]]; then
            echo "no source tarball: it is made of the commit, and these tracked files have" \
                "uncommitted changes; commit first (git commit), or set them aside (git stash):" >&2
            echo "$changed" >&2
            exit 1
        fi
        git -C "$source" ls-files -z -- . ':!:debian' | tarball "countdown-$version" "$source"
    else
        # From an unpacked tarball, with no git to ask: everything but the build folders.
        (cd "$source" && find . \( -path ./.git -o -path ./debian -o -type d -path './build*' \) \
            -prune -o ! -type d -printf '%P\0') | tarball "countdown-$version" "$source"
    fi
}

binary() {
    local prefix=$6 type=$7 tree=$work/tree
    mkdir -p "$tree/bin" "$tree/share/man/man1" "$tree/share/doc/countdown"
    cp "$prefix/bin/countdown" "$tree/bin/"
    gzip -9n <"$prefix/share/man/man1/countdown.1" >"$tree/share/man/man1/countdown.1.gz"
    cp "$source/README.md" "$source/LICENSE" "$tree/share/doc/countdown/"
    (cd "$tree" && find . -mindepth 1 -printf '%P\0') | tarball "countdown-$version-$type" "$tree"
}

"$kind" "$@"
