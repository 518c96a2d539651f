#!/usr/bin/env bash
# Makes a new minimal root of the Debian release named in the folder ROOT, which must not exist,
# from the Debian archive that apt here uses, with debootstrap's VARIANT (minbase, or buildd for
# one that builds packages), for this machine's architecture or the Debian ARCH named: one that
# qemu runs is finished under tools/with-emulation.sh, and entered the same way. With --check,
# it makes nothing: it fails as it would where the archive lacks the release, or else prints
# the debootstrap script it would take for the release. Needs root, and installs
# debootstrap where it is missing.
# usage: make-root.sh RELEASE ROOT VARIANT [ARCH]
#        make-root.sh --check RELEASE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checking=false
if [[ ${1:-} == --check ]]; then
    checking=true
    shift
fi
release=$1

bash "$here/install-packages.sh" debootstrap wget
archive=$(bash "$here/debian-archive.sh")
if ! release_file=$(wget --quiet --output-document=- --tries=3 --timeout=30 \
                        "$archive/dists/$release/Release"); then
    echo "make-root: the Debian archive that apt here uses cannot be reached, or has no $release:" \
        "no Debian $release root" >&2
    exit 1
fi
# Debian's debootstrap knows the releases up to its own; later ones are made as unstable is.
script=/usr/share/debootstrap/scripts/$release
[[ -e $script ]] || script=/usr/share/debootstrap/scripts/sid
if $checking; then
    echo "$script"
    exit 0
fi

root=$2 variant=$3 arch=${4:-$(dpkg --print-architecture)}
mkdir "$root"
# Every user must reach its files, as on any system: apt's downloader and man-db run as users of
# their own.
chmod 755 "$root"
runs=$(bash "$here/architectures.sh" "$arch" runs)
echo "+ debootstrap --variant=$variant --arch=$arch $release"
if [[ $runs == native ]]; then
    made() { debootstrap --variant="$variant" --arch="$arch" "$release" "$root" "$archive" "$script"; }
else
    # Unpacked here, then set up by its own programs under qemu, in a user namespace, which may
    # make no device nodes: debootstrap then binds the machine's, as it does in a container.
    made() {
        debootstrap --foreign --variant="$variant" --arch="$arch" "$release" "$root" "$archive" "$script" &&
            bash "$here/with-emulation.sh" "$arch" -- \
                env container=lxc chroot "$root" /debootstrap/debootstrap --second-stage
    }
fi
# The log is a file of its own, never one beside ROOT that may be somebody else's.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! made >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "make-root: debootstrap could not make a $release root for $arch" >&2
    exit 1
fi
# Debian's testing release is signed for a few days at a time, and the archive may serve it
# after that; its contents are checked against the signature all the same.
if grep -qxE 'Suite: (testing|unstable)' <<<"$release_file"; then
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90countdown-testing"
fi
