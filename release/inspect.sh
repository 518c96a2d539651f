#!/usr/bin/env bash
# Checks what release/make made: SHA256SUMS verifies; the .deb is the release's, depends on
# nothing but a C library no newer than glibc 2.17, and holds the program, its manual page,
# changelog, copyright file and lintian override, all dated by the release; the binary tarball's
# executable is the .deb's; and blhc finds every compilation in the build log
# hardened as dpkg's build flags ask.
# usage: inspect.sh RELEASE_DIR SOURCE_DIR
set -euo pipefail
release=$1 source=$2
export TZ=UTC LC_ALL=C
bash "$source/tools/install-packages.sh" blhc dpkg-dev binutils
version_and_date=$(bash "$source/release/version.sh" "$source")
read -r version released <<<"$version_and_date"
deb=$release/countdown_${version}_amd64.deb
(cd "$release" && sha256sum --check --strict SHA256SUMS)
[[ -f $release/countdown-dbgsym_${version}_amd64.deb ]] || { echo "no debugging symbols package"; exit 1; }

info=$(dpkg-deb --info "$deb")
echo "$info"
for field in "Package: countdown" "Version: $version" "Architecture: amd64" "Section: utils"; do
    grep -qx " $field" <<<"$info" || { echo "the package does not say $field"; exit 1; }
done
# The C runtime and nothing else, as old as the executable allows: the C++ runtime is inside it.
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || { echo "depends on: $depends"; exit 1; }
[[ $(printf '%s\n' "${BASH_REMATCH[1]}" 2.17 | sort -V | tail -n 1) == 2.17 ]] ||
    { echo "depends on $depends, above glibc 2.17"; exit 1; }
(( $(dpkg-deb --field "$deb" Description | wc -l) >= 3 )) || { echo "no extended description"; exit 1; }

contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for file in usr/bin/countdown usr/share/man/man1/countdown.1.gz usr/share/doc/countdown/copyright \
            usr/share/doc/countdown/changelog.gz usr/share/lintian/overrides/countdown; do
    grep -qE " \./$file\$" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
done
dated=$( (ar tv "$deb" | grep -vF " $(date --date="$released" '+%b %e %H:%M %Y') "
          for part in --ctrl-tarfile --fsys-tarfile; do
              dpkg-deb $part "$deb" | tar --list --verbose --full-time | grep -vF " $released 00:00:00 "
          done) || true)
[[ -z $dated ]] || { echo "dated otherwise than $released:"; echo "$dated"; exit 1; }

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked/deb"
tar --extract --gzip --file "$release/countdown-$version-x86_64-linux-gnu.tar.gz" --directory "$unpacked"
cmp "$unpacked/deb/usr/bin/countdown" "$unpacked/countdown-$version-x86_64-linux-gnu/bin/countdown"

blhc --arch=amd64 "$release/countdown_${version}_amd64.build"
echo "the release's artifacts are as they should be"
