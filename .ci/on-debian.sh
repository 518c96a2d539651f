#!/usr/bin/env bash
# In a fresh minimal chroot of the Debian release named, made by mmdebstrap for the Debian
# architecture named (by default this machine's), with a fresh clone of this checkout's commit,
# one of two passes:
# - checks: .ci/checks.sh, so that the README's commands and the gates are tried on a machine
#   that has only what they install themselves (this machine's architecture only);
# - release: .ci/check-release-here.sh on a copy of RELEASE_DIR, the release installed and run there,
#   the chroot being the testbed of its autopkgtests, under qemu-user where that architecture
#   needs it; for another architecture than this machine's, without lintian, which the pass
#   of that release for this machine's runs over every architecture's packages, as fast as
#   lintian runs here and not emulated.
# tools/make-chroot.sh has checked, inside, that the chroot is of CODENAME and ARCH
# (tools/runs-on.sh) before either runs. Needs root.
# usage: bash .ci/on-debian.sh checks CODENAME
#        bash .ci/on-debian.sh release CODENAME RELEASE_DIR [ARCH]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 2 4 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
pass=$1 codename=$2 native=$(dpkg --print-architecture)
case $pass:$# in
    checks:2) arch=$native ;;
    release:3 | release:4) release_dir=$3 arch=${4:-$native} ;;
    *) script_usage_error "checks takes a codename; release a codename, a release folder and maybe an architecture" ;;
esac
started=$SECONDS

script_temp_folder "/var/tmp/countdown-$codename-$arch-XXXXXX"
work=$script_folder
# Its own copy of each object: a local clone's hard links would change the objects' status
# while mmdebstrap's copy-in reads them, as often as a pass beside it clones too.
git clone --quiet --no-hardlinks . "$work/countdown"
in_chroot="bash $PWD/tools/in-chroot.sh \"\$1\""
hooks=(--customize-hook="copy-in $work/countdown /")
if [[ $pass == checks ]]; then
    echo "+ .ci/checks.sh in a $codename chroot"
    hooks+=(--customize-hook="$in_chroot bash /countdown/.ci/checks.sh")
else
    echo "+ .ci/check-release-here.sh in a $codename chroot for $arch"
    cp -r "$release_dir" "$work/release"
    lint=
    [[ $arch == "$native" ]] || lint=--no-lintian
    hooks+=(--customize-hook="copy-in $work/release /"
            --customize-hook="$in_chroot bash /countdown/.ci/check-release-here.sh $lint /release null")
fi
script_run bash tools/make-chroot.sh "$codename" /dev/null "$arch" --variant=minbase "${hooks[@]}"
echo "the $codename $pass pass for $arch took $((SECONDS - started)) s"
