#!/usr/bin/env bash
# Checks what release/make made: first what .ci/check-release-sums-and-tests.sh checks, that
# SHA256SUMS names every file but itself and each checks, and that each package build not under
# nocheck ran its tests; then that the orig tarball is the source tarball, byte for byte, and
# the .dsc says so; for each architecture released, the .deb is the release's, links the shared
# C++ library and depends on it, and holds the program, its manual page, the upstream and Debian
# changelogs, the README, the copyright file and the lintian override, and blhc finds every
# compilation in its build log hardened as dpkg's build flags ask; and every file in the
# packages and the tarballs is dated by the release, the day NEWS gives or the moment of the
# Debian changelog's entry.
# usage: bash .ci/check-release.sh RELEASE_DIR SOURCE_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 2 2 -- "$@"
release_dir=$1 source=$2
export TZ=UTC LC_ALL=C
bash "$source/.ci/check-release-sums-and-tests.sh" "$release_dir"
bash "$source/tools/install-packages.sh" blhc dpkg-dev binutils
version_and_date=$(news_version "$source")
read -r version released <<<"$version_and_date"
debian_version=$(dpkg-parsechangelog --file "$source/debian/changelog" --show-field Version)
logged=$(date --date="$(dpkg-parsechangelog --file "$source/debian/changelog" --show-field Date)" '+%F %T')

orig=countdown_$version.orig.tar.gz upstream=countdown-$version.tar.gz
cmp "$release_dir/$orig" "$release_dir/$upstream" ||
    { echo "the orig tarball is not the source tarball"; exit 1; }
grep -qx " $(sha256sum <"$release_dir/$upstream" | cut -d ' ' -f 1) $(stat --format=%s "$release_dir/$upstream") $orig" \
    "$release_dir/countdown_$debian_version.dsc" || { echo "the .dsc does not name the source tarball as $orig"; exit 1; }
grep -qx 'Format: 3.0 (quilt)' "$release_dir/countdown_$debian_version.dsc" ||
    { echo "the .dsc does not say Format: 3.0 (quilt)"; exit 1; }
script_temp_folder
unpacked=$script_folder

# Every member's date: the release day's start, as the sources are dated, or the moment of the
# changelog's entry, to which dpkg lowers the dates of the files that the build made.
misdated() {
    grep -vF -e " $(date --date="$released" '+%b %e %H:%M %Y') " -e " $(date --date="$logged" '+%b %e %H:%M %Y') " \
        -e " $released 00:00:00 " -e " $logged " || true
}
dated=$(tar --list --verbose --full-time --gzip --file "$release_dir/$upstream" | misdated)

# The packages and the binary tarball of each architecture released.
released_for=$(qa_architectures --released)
[[ -n $released_for ]] || { echo "qa/architectures releases no architecture: nothing to check"; exit 1; }
for arch in $released_for; do
    deb=$release_dir/countdown_${debian_version}_$arch.deb
    [[ -f $release_dir/countdown-dbgsym_${debian_version}_$arch.deb ]] ||
        { echo "no debugging symbols package for $arch"; exit 1; }
    info=$(dpkg-deb --info "$deb")
    echo "$info"
    for field in "Package: countdown" "Version: $debian_version" "Architecture: $arch" "Section: utils" \
                 "Multi-Arch: foreign"; do
        grep -qx " $field" <<<"$info" || { echo "the $arch package does not say $field"; exit 1; }
    done
    # Linked as Debian links its packages: against the system's shared C++ library.
    depends=$(dpkg-deb --field "$deb" Depends)
    for library in libc6 libstdc++6; do
        [[ ", $depends," == *", $library "[,\(]* ]] ||
            { echo "the $arch package depends on $depends, not on $library"; exit 1; }
    done
    (( $(dpkg-deb --field "$deb" Description | wc -l) >= 3 )) || { echo "no extended description"; exit 1; }

    contents=$(dpkg-deb --contents "$deb")
    echo "$contents"
    for file in usr/bin/countdown usr/share/man/man1/countdown.1.gz usr/share/doc/countdown/copyright \
                usr/share/doc/countdown/changelog.gz usr/share/doc/countdown/changelog.Debian.gz \
                "usr/share/doc/countdown/README\.md(\.gz)?" usr/share/lintian/overrides/countdown; do
        grep -qE " \./$file\$" <<<"$contents" || { echo "not in the $arch package: $file"; exit 1; }
    done
    dpkg-deb --extract "$deb" "$unpacked/$arch"
    bash "$source/tools/links-shared-cxx-runtime.sh" "$unpacked/$arch/usr/bin/countdown"

    tarball=countdown-$version-$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null).tar.gz
    dated+=$( (ar tv "$deb"
               for part in --ctrl-tarfile --fsys-tarfile; do
                   dpkg-deb $part "$deb" | tar --list --verbose --full-time
               done
               tar --list --verbose --full-time --gzip --file "$release_dir/$tarball") | misdated)$'\n'
    blhc --arch="$arch" "$release_dir/countdown_${debian_version}_$arch.build" ||
        { echo "blhc finds the $arch build's log not hardened as dpkg's build flags ask"; exit 1; }
done
if grep -q . <<<"$dated"; then
    echo "dated otherwise than $released or $logged:"; grep . <<<"$dated"; exit 1
fi
echo "the release's artifacts are as they should be"
