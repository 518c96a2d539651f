#!/usr/bin/env bash
# Makes the Debian package and checks its control fields, its contents and lintian's verdict,
# then makes it again from a fresh copy of the sources, elsewhere, later, on tmpfs where it can
# and under the conditions of other_conditions.sh, and fails unless the two are the same
# byte for byte.
# usage: packages_for_debian.sh BUILD_DIR SOURCE_DIR BUILD_TYPE VERSION RELEASE_DATE
set -euo pipefail
build=$1 source=$2 type=$3 version=$4 released=$5
here=$(dirname "$0")
name=countdown_${version}_amd64.deb
out=$(mktemp -d)
again=$(bash "$here/tmpfs_folder.sh")
trap 'rm -rf "$out" "$again"' EXIT
rm -f "$build/$name"
cmake --build "$build" --target deb >/dev/null
deb=$out/$name
cp "$build/$name" "$deb"

info=$(dpkg-deb --info "$deb")
echo "$info"
grep -qx " Package: countdown" <<<"$info"
grep -qx " Version: $version" <<<"$info"
grep -qx " Architecture: amd64" <<<"$info"
grep -qx " Section: utils" <<<"$info"
grep -qE "^ Installed-Size: [0-9]+$" <<<"$info"
# The C runtime and nothing else: the C++ runtime is inside the executable.
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
[[ $depends =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] || { echo "depends on: $depends"; exit 1; }
# A synopsis, and an extended description of a few lines under it.
description=$(dpkg-deb --field "$deb" Description)
(( $(wc -l <<<"$description") >= 3 )) || { echo "description: $description"; exit 1; }

contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for file in usr/bin/countdown usr/share/man/man1/countdown.1.gz \
            usr/share/doc/countdown/copyright usr/share/doc/countdown/changelog.gz \
            usr/share/lintian/overrides/countdown; do
    grep -qE " \./$file\$" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
done
# What nothing can reach of the static C++ library is left out: some 540 to 620 KB remain,
# by release, against nearly 1 MB with all of it.
size=$(awk '$NF == "./usr/bin/countdown" { print $3 }' <<<"$contents")
((size <= 700000)) || { echo "usr/bin/countdown is $size bytes, over 700000"; exit 1; }
# Every date in it is the release's, not the clock's: the archive's members and their files.
export TZ=UTC LC_ALL=C
dated=$( (ar tv "$deb" | grep -vF " $(date --date="$released" '+%b %e %H:%M %Y') "
          for part in --ctrl-tarfile --fsys-tarfile; do
              dpkg-deb $part "$deb" | tar --list --verbose --full-time | grep -vF " $released 00:00:00 "
          done) || true)
[[ -z $dated ]] || { echo "dated otherwise than $released:"; echo "$dated"; exit 1; }

unpacked=$out/unpacked
dpkg-deb --extract "$deb" "$unpacked"
doc=$unpacked/usr/share/doc/countdown
# The copyright file, machine-readable, holds LICENSE's holder and terms.
copyright=$(cat "$doc/copyright")
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qx "Copyright: $holder" <<<"$copyright"
grep -qx "License: Expat" <<<"$copyright"
diff <(sed -n '/^Permission/,$p' "$source/LICENSE") \
     <(sed -n '/^License:/,$p' <<<"$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
# Debian's own parser reads the changelog, and its latest entry is this release's.
changelog=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog --file - --show-field Version)
[[ $changelog == "$version" ]] || { echo "changelog's latest version: $changelog"; exit 1; }

tags=$(lintian --quiet --pedantic -I -E "$deb")
[[ -z $tags ]] || { echo "lintian:"; echo "$tags"; exit 1; }

# Again, from a copy of the sources in a folder of another length.
(
    source "$here/other_conditions.sh"
    bash "$here/copy_source.sh" "$source" "$again/a-second-and-longer-path"
    cmake -S "$again/a-second-and-longer-path" -B "$again/build" -DBUILD_TESTING=OFF \
        -DCMAKE_BUILD_TYPE="$type" >/dev/null
    cmake --build "$again/build" --target deb >/dev/null
)
if ! cmp "$deb" "$again/build/$name"; then
    describe() { ar tv "$1"; dpkg-deb --info "$1"; dpkg-deb --contents "$1"; }
    diff <(describe "$deb") <(describe "$again/build/$name") || true
    exit 1
fi
echo "made twice, the second time in $again, identical: $(sha256sum <"$deb")"
