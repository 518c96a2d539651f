#!/usr/bin/env bash
# Builds the release's source package in RELEASE_DIR natively for the Debian architecture
# named, as Debian's build daemons for it would, tests and all (dh_auto_test): by sbuild, in a
# chroot of this machine's Debian release for that architecture made by mmdebstrap, both run
# by qemu-user (tools/with-emulation.sh). Needs root.
# usage: native-package.sh ARCH RELEASE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
arch=$1 release_dir=$(realpath "$2")
started=$SECONDS
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
bash tools/install-packages.sh sbuild

work=$(mktemp -d "/var/tmp/countdown-native-$arch-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
bash tools/make-chroot.sh "$codename" "$work/$codename-$arch.tar" "$arch"
mkdir "$work/build"
echo "+ sbuild --arch=$arch in a $codename chroot for $arch"
# In a folder of its own, which the users of sbuild's namespace can enter.
if ! (cd "$work/build" &&
        bash "$tree/tools/with-emulation.sh" "$arch" -- bash "$tree/tools/with-subids.sh" sbuild \
            --chroot-mode=unshare --chroot="$work/$codename-$arch.tar" --arch="$arch" \
            --dist="$(dpkg-parsechangelog --file "$tree/debian/changelog" --show-field Distribution)" \
            --nolog --no-run-lintian --no-apt-upgrade --no-apt-distupgrade "$(echo "$release_dir"/countdown_*.dsc)"
     ) >"$work/build.log" 2>&1; then
    tail -n 60 "$work/build.log"
    exit 1
fi
grep -E "tests passed|tests failed" "$work/build.log"
echo "built natively:" "$work/build/"*.deb
echo "the native $arch package build took $((SECONDS - started)) s"
