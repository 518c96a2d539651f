#!/usr/bin/env bash
# Makes a release artifact in the build folder: `deb`, the Debian package of what the build
# installs, or `dist`, the source tarball. Made from the same commit they come out the same byte
# for byte whatever the folder, file system, umask, clock, time zone or locale: every date in
# them is the release date, every mode is set here, and every list of files is sorted.
# usage: package.sh deb|dist SOURCE_DIR BUILD_DIR VERSION RELEASE_DATE
set -euo pipefail
kind=$1 source=$2 build=$3 version=$4 released=$5
if [[ $kind != deb && $kind != dist ]]; then
    echo "usage: package.sh deb|dist SOURCE_DIR BUILD_DIR VERSION RELEASE_DATE" >&2
    exit 2
fi
export LC_ALL=C TZ=UTC
changelog=$source/packaging/changelog
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both carry the changelog, so its latest entry must be this release's.
day() { date --date="$1" '+%a, %d %b %Y'; }
if [[ $(dpkg-parsechangelog --file "$changelog" --show-field Version) != "$version" ||
      $(day "$(dpkg-parsechangelog --file "$changelog" --show-field Date)") != "$(day "$released")" ]]; then
    echo "packaging/changelog: the latest entry must be for version $version, dated $(day "$released")" >&2
    exit 1
fi
epoch=$(date --date="$released" +%s)
export SOURCE_DATE_EPOCH=$epoch

# The copyright file in Debian's machine-readable form, made from LICENSE so that the two cannot
# differ. Expat is that form's name for the MIT licence.
copyright() {
    local holder
    holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
    [[ -n $holder ]] || { echo "LICENSE: no line 'Copyright (c) HOLDER'" >&2; return 1; }
    printf '%s\n' "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
        "Upstream-Name: countdown" "" "Files: *" "Copyright: $holder" "License: Expat"
    # The terms, below the copyright line and the blank line after it.
    sed '1,/^Copyright (c) /d' "$source/LICENSE" | tail -n +2 | sed 's/^$/./; s/^/ /'
}

deb() {
    # Laid out as Debian's own tools expect: debian/control and debian/changelog, and the
    # package's files in debian/countdown.
    local debian=$work/debian
    local root=$debian/countdown
    mkdir "$debian"
    ln -s "$source/packaging/control" "$source/packaging/changelog" "$debian"
    DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

    # Stripped as Debian strips executables: the symbols, and the compilers' .comment notes.
    strip --remove-section=.comment "$root/usr/bin/countdown"
    # Manual pages and changelogs compressed, with no name or time in the gzip header.
    gzip -9n "$root/usr/share/man/man1/countdown.1"
    local doc=$root/usr/share/doc/countdown
    mkdir -p "$doc" "$root/usr/share/lintian/overrides"
    gzip -9n <"$changelog" >"$doc/changelog.gz"
    copyright >"$doc/copyright"
    cp "$source/packaging/lintian-overrides" "$root/usr/share/lintian/overrides/countdown"

    mkdir "$root/DEBIAN"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
    # Depends from the libraries the executable needs, and Installed-Size from the files' sizes.
    (cd "$work" && dpkg-shlibdeps -T"$work/substvars" "$root/usr/bin/countdown" &&
        dpkg-gencontrol -T"$work/substvars" -f"$work/files" -P"$root")
    # The modes Debian expects, whatever the umask left.
    chmod -R u=rwX,go=rX "$root"
    dpkg-deb --root-owner-group -Zgzip --build "$root" "$work" >/dev/null
    mv "$work"/*.deb "$build"
}

dist() {
    local top=countdown-$version
    if [[ -e $source/.git ]]; then
        # From a checkout the tarball is the commit: the files git tracks, as committed.
        local changed
        changed=$(git -C "$source" status --porcelain --untracked-files=no)
        if [[ -n $changed ]]; then
            echo "no source tarball: it would not be the commit, since these tracked files" \
                "have uncommitted changes:" >&2
            echo "$changed" >&2
            exit 1
        fi
        git -C "$source" ls-files -z >"$work/files"
    else
        # From an unpacked tarball, with no git to ask: everything but the build folders.
        (cd "$source" && find . \( -path ./.git -o -type d -path './build*' \) -prune -o \
            ! -type d -printf '%P\0') >"$work/files"
    fi
    sort -z "$work/files" |
        tar --create --format=gnu --directory="$source" --null --files-from=- \
            --transform="flags=r;s|^|$top/|" --mtime="@$epoch" \
            --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX |
        gzip -9n >"$work/$top.tar.gz"
    mv "$work/$top.tar.gz" "$build"
}

"$kind"
