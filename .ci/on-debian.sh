#!/usr/bin/env bash
# In a new minimal root of the Debian release named, for the Debian architecture named (by
# default this machine's), with a fresh clone of this checkout's commit: for this machine's
# architecture, .ci/checks.sh, so that the README's commands and the gates are tried on a
# machine that has only what they install themselves; for any architecture, .ci/try-release.sh
# on a copy of RELEASE_DIR, the release installed and run there, under qemu-user where that
# architecture needs it (tools/with-emulation.sh). Needs root.
# usage: on-debian.sh CODENAME RELEASE_DIR [ARCH]
set -euo pipefail
cd "$(dirname "$0")/.."
codename=$1 release=$2 native=$(dpkg --print-architecture)
arch=${3:-$native}
started=$SECONDS

work=$(mktemp -d "/var/tmp/countdown-$codename-$arch-XXXXXX")
# The mounts made for the root live in mount namespaces of their own, gone before this runs.
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
root=$work/root
bash tools/make-root.sh "$codename" "$root" minbase "$arch"
git clone --quiet . "$root/countdown"
cp -r "$release" "$root/release"

if [[ $arch == "$native" ]]; then
    echo "+ .ci/checks.sh and .ci/try-release.sh in the $codename root"
    bash tools/in-root.sh "$root" bash -euo pipefail -c \
        'bash /countdown/.ci/checks.sh && bash /countdown/.ci/try-release.sh /release'
else
    echo "+ .ci/try-release.sh in the $codename root for $arch"
    bash tools/with-emulation.sh "$arch" -- bash tools/in-root.sh "$root" \
        bash /countdown/.ci/try-release.sh /release
fi
echo "the $codename pass for $arch took $((SECONDS - started)) s"
