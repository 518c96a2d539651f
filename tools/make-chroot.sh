#!/usr/bin/env bash
# Makes a chroot of the Debian release CODENAME for the Debian ARCH (by default this machine's)
# with mmdebstrap, from the Debian archive that apt here uses: the buildd variant, with any
# further mmdebstrap OPTIONs, which may name another variant. TARGET is what mmdebstrap makes: a tarball, as sbuild and
# autopkgtest take a chroot, or /dev/null for one that is gone once the OPTIONs' hooks have run
# in it. One of an architecture that qemu runs is made under tools/with-emulation.sh. Needs
# root; installs mmdebstrap.
# usage: make-chroot.sh CODENAME TARGET [ARCH [OPTION...]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
codename=$1 target=$2 arch=${3:-$(dpkg --print-architecture)}
shift $(($# < 3 ? $# : 3))
bash "$here/install-packages.sh" mmdebstrap
archive=$(bash "$here/debian-archive.sh")
# apt-utils has apt's own solver, which sbuild's cross builds use: without it sbuild copies in
# this machine's, which an older release's C library may not run.
options=(--quiet --variant=buildd --architectures="$arch" --include=apt-utils "$@")
# Debian's testing release is signed for a few days at a time, and the archive may serve it
# after that; its contents are checked against the signature all the same.
if [[ $codename == "$(bash "$here/supported-releases.sh" | awk '$2 == "testing" { print $1 }')" ||
      $codename == sid || $codename == unstable ]]; then
    options+=(--aptopt='Acquire::Check-Valid-Until "false"')
fi
echo "+ mmdebstrap ${options[*]} $codename $target"
if [[ $(bash "$here/architectures.sh" "$arch" runs) == native ]]; then
    mmdebstrap "${options[@]}" "$codename" "$target" "$archive"
else
    bash "$here/with-emulation.sh" "$arch" -- mmdebstrap "${options[@]}" "$codename" "$target" "$archive"
fi
