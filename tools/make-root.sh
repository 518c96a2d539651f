#!/usr/bin/env bash
# Makes a new minimal root of the Debian release named in the folder ROOT, which must not exist,
# from the Debian archive that apt here uses, with debootstrap's VARIANT (minbase, or buildd for
# one that builds packages). Needs root, and installs debootstrap where it is missing.
# usage: make-root.sh RELEASE ROOT VARIANT
set -euo pipefail
release=$1 root=$2 variant=$3
here=$(cd "$(dirname "$0")" && pwd)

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

mkdir "$root"
# Every user must reach its files, as on any system: apt's downloader and man-db run as users of
# their own.
chmod 755 "$root"
echo "+ debootstrap --variant=$variant $release"
if ! debootstrap --variant="$variant" "$release" "$root" "$archive" "$script" >"$root.log" 2>&1; then
    tail -n 20 "$root.log" >&2
    echo "make-root: debootstrap could not make a $release root" >&2
    exit 1
fi
rm "$root.log"
# Debian's testing release is signed for a few days at a time, and the archive may serve it
# after that; its contents are checked against the signature all the same.
if grep -qxE 'Suite: (testing|unstable)' <<<"$release_file"; then
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90countdown-testing"
fi
