#!/usr/bin/env bash
# In a fresh minimal chroot of the Debian release named, made by mmdebstrap for the Debian
# architecture named (by default this machine's), with a fresh clone of this checkout's commit,
# one of two passes:
# - checks: .ci/checks.sh, so that the README's commands and the gates are tried on a machine
#   that has only what they install themselves (this machine's architecture only);
# - release: .ci/try-release.sh on a copy of RELEASE_DIR, the release installed and run there,
#   the chroot being the testbed of its autopkgtests, under qemu-user where that architecture
#   needs it.
# Needs root.
# usage: on-debian.sh checks CODENAME
#        on-debian.sh release CODENAME RELEASE_DIR [ARCH]
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: on-debian.sh checks CODENAME | release CODENAME RELEASE_DIR [ARCH]"; }
pass=${1:-} codename=${2:-} native=$(dpkg --print-architecture)
case $pass in
    checks) (($# == 2)) || { usage >&2; exit 2; }; arch=$native ;;
    release) (($# == 3 || $# == 4)) || { usage >&2; exit 2; }; release_dir=$3 arch=${4:-$native} ;;
    *) usage >&2; exit 2 ;;
esac
started=$SECONDS

work=$(mktemp -d "/var/tmp/countdown-$codename-$arch-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
# Its own copy of each object: a local clone's hard links would change the objects' status
# while mmdebstrap's copy-in reads them, as often as a pass beside it clones too.
git clone --quiet --no-hardlinks . "$work/countdown"
in_chroot="bash $PWD/tools/in-chroot.sh \"\$1\""
hooks=(--customize-hook="copy-in $work/countdown /")
if [[ $pass == checks ]]; then
    echo "+ .ci/checks.sh in a $codename chroot"
    hooks+=(--customize-hook="$in_chroot bash /countdown/.ci/checks.sh")
else
    echo "+ .ci/try-release.sh in a $codename chroot for $arch"
    cp -r "$release_dir" "$work/release"
    hooks+=(--customize-hook="copy-in $work/release /"
            --customize-hook="$in_chroot bash /countdown/.ci/try-release.sh /release null")
fi
bash tools/make-chroot.sh "$codename" /dev/null "$arch" --variant=minbase "${hooks[@]}"
echo "the $codename $pass pass for $arch took $((SECONDS - started)) s"
