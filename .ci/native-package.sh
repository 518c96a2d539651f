#!/usr/bin/env bash
# Builds the Debian package natively for the Debian architecture named, as Debian's build
# daemons for it would, tests and all (dh_auto_test): in a fresh buildd root of this machine's
# Debian release for that architecture, run by qemu-user (tools/with-emulation.sh). Needs root.
# usage: native-package.sh ARCH
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1
started=$SECONDS
release=$(. /etc/os-release && echo "$VERSION_CODENAME")

work=$(mktemp -d "/var/tmp/countdown-native-$arch-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
root=$work/root
bash tools/make-root.sh "$release" "$root" buildd "$arch"
mkdir "$root/build"
git clone --quiet . "$root/build/countdown"

echo "+ dpkg-buildpackage in the $release root for $arch"
bash tools/with-emulation.sh "$arch" -- bash tools/in-root.sh "$root" bash -euo pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get build-dep -y -q --no-install-recommends /build/countdown >/dev/null
    cd /build/countdown
    bash tools/as-builder.sh true
    chown -R builder: /build
    bash tools/as-builder.sh dpkg-buildpackage -b -us -uc >/build/package.log 2>&1 ||
        { tail -n 60 /build/package.log; exit 1; }
    grep -E "tests passed|tests failed" /build/package.log
    echo "built natively:" /build/countdown_*.deb
'
echo "the native $arch package build took $((SECONDS - started)) s"
