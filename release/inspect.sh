#!/usr/bin/env bash
# Checks what release/make made: SHA256SUMS verifies; the orig tarball is the source tarball,
# byte for byte, and the .dsc says so; the .deb is the release's, links the shared C++ library
# and depends on it, and holds the program, its manual page, the upstream and Debian
# changelogs, the README, the copyright file and the lintian override; every file in the
# packages and the tarballs is dated by the release, the day NEWS gives or the moment of the
# Debian changelog's entry; and blhc finds every compilation in the build log hardened as dpkg's
# build flags ask.
# usage: inspect.sh RELEASE_DIR SOURCE_DIR
set -euo pipefail
release=$1 source=$2
export TZ=UTC LC_ALL=C
bash "$source/tools/install-packages.sh" blhc dpkg-dev binutils
version_and_date=$(bash "$source/release/version.sh" "$source")
read -r version released <<<"$version_and_date"
debian_version=$(dpkg-parsechangelog --file "$source/debian/changelog" --show-field Version)
logged=$(date --date="$(dpkg-parsechangelog --file "$source/debian/changelog" --show-field Date)" '+%F %T')
deb=$release/countdown_${debian_version}_amd64.deb
(cd "$release" && sha256sum --check --strict SHA256SUMS)
[[ -f $release/countdown-dbgsym_${debian_version}_amd64.deb ]] || { echo "no debugging symbols package"; exit 1; }

orig=countdown_$version.orig.tar.gz upstream=countdown-$version.tar.gz
cmp "$release/$orig" "$release/$upstream" ||
    { echo "the orig tarball is not the source tarball"; exit 1; }
grep -qx " $(sha256sum <"$release/$upstream" | cut -d ' ' -f 1) $(stat --format=%s "$release/$upstream") $orig" \
    "$release/countdown_$debian_version.dsc" || { echo "the .dsc does not name the source tarball as $orig"; exit 1; }
grep -qx 'Format: 3.0 (quilt)' "$release/countdown_$debian_version.dsc"

info=$(dpkg-deb --info "$deb")
echo "$info"
for field in "Package: countdown" "Version: $debian_version" "Architecture: amd64" "Section: utils" \
             "Multi-Arch: foreign"; do
    grep -qx " $field" <<<"$info" || { echo "the package does not say $field"; exit 1; }
done
# Linked as Debian links its packages: against the system's shared C++ library.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6; do
    [[ ", $depends," == *", $library "[,\(]* ]] || { echo "depends on $depends, not on $library"; exit 1; }
done
(( $(dpkg-deb --field "$deb" Description | wc -l) >= 3 )) || { echo "no extended description"; exit 1; }

contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for file in usr/bin/countdown usr/share/man/man1/countdown.1.gz usr/share/doc/countdown/copyright \
            usr/share/doc/countdown/changelog.gz usr/share/doc/countdown/changelog.Debian.gz \
            "usr/share/doc/countdown/README\.md(\.gz)?" usr/share/lintian/overrides/countdown; do
    grep -qE " \./$file\$" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
done
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked/deb"
bash "$source/tests/links_the_shared_cxx_runtime.sh" "$unpacked/deb/usr/bin/countdown"

# Every member's date: the release day's start, as the sources are dated, or the moment of the
# changelog's entry, to which dpkg lowers the dates of the files that the build made.
dated=$( (ar tv "$deb" | grep -vF -e " $(date --date="$released" '+%b %e %H:%M %Y') " \
                                  -e " $(date --date="$logged" '+%b %e %H:%M %Y') "
          for part in --ctrl-tarfile --fsys-tarfile; do
              dpkg-deb $part "$deb" | tar --list --verbose --full-time
          done | grep -vF -e " $released 00:00:00 " -e " $logged "
          for tarball in "$upstream" "countdown-$version-x86_64-linux-gnu.tar.gz"; do
              tar --list --verbose --full-time --gzip --file "$release/$tarball" | grep -vF " $released 00:00:00 "
          done) || true)
[[ -z $dated ]] || { echo "dated otherwise than $released or $logged:"; echo "$dated"; exit 1; }

blhc --arch=amd64 "$release/countdown_${debian_version}_amd64.build"
echo "the release's artifacts are as they should be"
