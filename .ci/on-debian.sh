#!/usr/bin/env bash
# In a fresh minimal chroot of the Debian release named, made by mmdebstrap for the Debian
# architecture named (by default this machine's), with a fresh clone of this checkout's commit:
# for this machine's architecture, .ci/checks.sh, so that the README's commands and the gates
# are tried on a machine that has only what they install themselves; for any architecture,
# .ci/try-release.sh on a copy of RELEASE_DIR, the release installed and run there, the chroot
# being the testbed of its autopkgtests, under qemu-user where that architecture needs it.
# Needs root.
# usage: bash .ci/on-debian.sh CODENAME RELEASE_DIR [ARCH]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 2 3 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
codename=$1 release_dir=$2 native=$(dpkg --print-architecture)
arch=${3:-$native}
started=$SECONDS

script_temp_folder "/var/tmp/countdown-$codename-$arch-XXXXXX"
work=$script_folder
# Its own copy of each object: a local clone's hard links would change the objects' status
# while mmdebstrap's copy-in reads them, as often as a pass beside it clones too.
git clone --quiet --no-hardlinks . "$work/countdown"
cp -r "$release_dir" "$work/release"
in_chroot="bash $PWD/tools/in-chroot.sh \"\$1\""
hooks=(--customize-hook="copy-in $work/countdown $work/release /")
if [[ $arch == "$native" ]]; then
    echo "+ .ci/checks.sh and .ci/try-release.sh in a $codename chroot"
    hooks+=(--customize-hook="$in_chroot bash /countdown/.ci/checks.sh")
else
    echo "+ .ci/try-release.sh in a $codename chroot for $arch"
fi
hooks+=(--customize-hook="$in_chroot bash /countdown/.ci/try-release.sh /release null")
script_run bash tools/make-chroot.sh "$codename" /dev/null "$arch" --variant=minbase "${hooks[@]}"
echo "the $codename pass for $arch took $((SECONDS - started)) s"
