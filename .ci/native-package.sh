#!/usr/bin/env bash
# Builds the release's source package in RELEASE_DIR natively for the Debian architecture
# named, as Debian's build daemons for it would, tests and all (dh_auto_test): by sbuild, in a
# chroot of this machine's Debian release for that architecture made by mmdebstrap, both run
# by qemu-user (tools/with-emulation.sh), or in a copy of CHROOT, such a chroot tarball made
# before (tools/make-chroot.sh CODENAME CHROOT ARCH). Needs root.
# usage: bash .ci/native-package.sh ARCH RELEASE_DIR [CHROOT]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 2 3 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
arch=$1 release_dir=$(realpath "$2") chroot=${3:+$(realpath "$3")}
started=$SECONDS
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

script_temp_folder "/var/tmp/countdown-native-$arch-XXXXXX"
work=$script_folder
if [[ -z $chroot ]]; then
    chroot=$work/$codename-$arch.tar
    script_run bash tools/make-chroot.sh "$codename" "$chroot" "$arch"
fi
echo "+ sbuild --arch=$arch in a $codename chroot for $arch"
# As many test processes as the CPUs this job may use, not the machine's, which the emulated
# build would see.
if ! DEB_BUILD_OPTIONS="parallel=$(nproc)" script_run bash tools/with-emulation.sh "$arch" -- \
        bash tools/sbuild.sh "$chroot" "$(echo "$release_dir"/countdown_*.dsc)" "$work/build" \
        --arch="$arch" >"$work/build.log" 2>&1; then
    # What failed, the tests' messages among it, then how the build ended.
    grep -E -A 4 'FAILED|Failure$|\*\*\*|[Ee]rror' "$work/build.log" | head -n 80 || true
    echo "..."
    tail -n 30 "$work/build.log"
    exit 1
fi
grep -E "tests passed|tests failed" "$work/build.log" ||
    { echo "the native $arch build ran no tests: its log has no ctest summary"; exit 1; }
echo "built natively:" "$work/build/"*.deb
echo "the native $arch package build took $((SECONDS - started)) s"
