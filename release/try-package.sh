#!/usr/bin/env bash
# The release's Debian packages on this machine's Debian release and architecture: lintian must
# find nothing in them but the tags that qa/lintian-allowed allows here, and the source
# package's autopkgtests must pass against the .deb, which autopkgtest installs with apt in its
# testbed: by default a fresh minimal chroot of this machine's release, made by
# tools/make-chroot.sh and entered by autopkgtest-virt-unshare, so that nothing is installed on
# this machine; or the autopkgtest virtualisation server that TESTBED names, such as null in a
# chroot made for the purpose. Needs root, lintian, autopkgtest and dpkg-dev.
# usage: try-package.sh RELEASE_DIR [TESTBED...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release_dir=$(realpath "$1")
shift
arch=$(dpkg --print-architecture)
changes=$(echo "$release_dir"/countdown_*_"$arch".changes)
deb=$(echo "$release_dir"/countdown_*_"$arch".deb)
dsc=$(echo "$release_dir"/countdown_*.dsc)
this="$(. /etc/os-release && echo "$PRETTY_NAME") ($arch)"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

allowed=$(awk -v release="$codename" '!/^#/ && ($1 == "*" || $1 == release) { print $2 }' \
              "$here/../qa/lintian-allowed")
tags=$(lintian --quiet --pedantic -I -E --display-experimental "$dsc" "$changes" |
       grep -vE "^[WIPX]: countdown( source)?: ($(paste -s -d '|' <<<"$allowed"))( |$)" || true)
[[ -z $tags ]] || { echo "lintian on $this:"; echo "$tags"; exit 1; }

subids=()
if (($#)); then
    testbed=("$@")
else
    work=$(mktemp -d /var/tmp/countdown-testbed-XXXXXX)
    trap 'rm -rf --one-file-system "$work"' EXIT
    trap 'exit 1' HUP INT TERM
    bash "$here/../tools/make-chroot.sh" "$codename" "$work/$codename.tar" "$arch" --variant=minbase
    testbed=(unshare --release "$codename" --arch "$arch" --tarball "$work/$codename.tar")
    subids=(bash "$here/../tools/with-subids.sh")
fi
# The tests of the source package, run against the package as installed; mmdebstrap's chroots
# come without the archive's package lists.
"${subids[@]}" autopkgtest --apt-upgrade "$deb" "$dsc" -- "${testbed[@]}"
echo "lintian-clean, and passed its autopkgtests in ${testbed[0]} on $this"
