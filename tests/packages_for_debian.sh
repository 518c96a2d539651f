#!/usr/bin/env bash
# Makes the Debian package and checks its name, control fields and contents.
# usage: packages_for_debian.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$out/countdown_${version}_amd64.deb
[[ -f $deb ]] || { echo "no $deb among:" "$out"/*; exit 1; }

info=$(dpkg-deb --info "$deb")
echo "$info"
grep -qx " Package: countdown" <<<"$info"
grep -qx " Version: $version" <<<"$info"
grep -qx " Architecture: amd64" <<<"$info"
grep -qx " Section: utils" <<<"$info"
grep -qE "^ Description: .+" <<<"$info"
# The C runtime and nothing else: the C++ runtime is inside the executable.
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
[[ $depends =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] || { echo "depends on: $depends"; exit 1; }

contents=$(dpkg-deb --contents "$deb")
echo "$contents"
grep -qE ' \./usr/bin/countdown$' <<<"$contents"
grep -qE ' \./usr/share/man/man1/countdown\.1(\.gz)?$' <<<"$contents"
