#!/usr/bin/env bash
# Builds countdown for the Debian architecture named, in a fresh minimal root of the newest
# stable Debian release that qa/debian-releases names, with Debian's cross toolchain for it: its packages as Debian cross-builds them
# (dpkg-buildpackage -a ARCH -Pcross,nocheck), and the test suite, which then runs on what it
# built, natively or under qemu-user (tools/with-emulation.sh), all but the tests labelled
# "maintainer", which build the sources again for this machine. Needs root.
# usage: on-architecture.sh ARCH
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1
started=$SECONDS
# The newest stable release, which has every architecture that qa/architectures names.
release=$(bash tools/supported-releases.sh --newest-stable)

work=$(mktemp -d "/var/tmp/countdown-$arch-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
bash tools/make-root.sh "$release" "$root" buildd
mkdir "$root/build"
git clone --quiet . "$root/build/countdown"

echo "+ cross-building for $arch in the $release root, and the suite run there"
bash tools/with-emulation.sh "$arch" -- bash tools/in-root.sh "$root" bash -euo pipefail -c '
    arch=$1
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture "$arch"
    apt-get update -q
    # The toolchain, and what the suite needs to run there: GoogleTest and the C and C++
    # libraries of that architecture.
    apt-get install -y -q --no-install-recommends "crossbuild-essential-$arch" "libgtest-dev:$arch" \
        "libc6:$arch" "libstdc++6:$arch" >/dev/null
    apt-get build-dep -y -q --no-install-recommends -a "$arch" -Pcross,nocheck /build/countdown >/dev/null
    bash /build/countdown/tests/install-requirements >/dev/null
    useradd --create-home builder
    chown -R builder: /build
    as_builder() { runuser -u builder -- env HOME=/home/builder "$@"; }

    cd /build/countdown
    as_builder dpkg-buildpackage -a "$arch" -Pcross,nocheck -B -us -uc >/home/builder/package.log 2>&1 ||
        { tail -n 40 /home/builder/package.log; exit 1; }
    echo "cross-built:" /build/countdown_*.deb /build/countdown-dbgsym_*.deb

    triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
    cpu=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_CPU 2>/dev/null)
    as_builder cmake -S /build/countdown -B /home/builder/suite -DCMAKE_SYSTEM_NAME=Linux \
        -DCMAKE_SYSTEM_PROCESSOR="$cpu" -DCMAKE_CXX_COMPILER="$triplet-g++" >/dev/null
    as_builder cmake --build /home/builder/suite -j "$(nproc)" >/dev/null
    cd /home/builder/suite
    as_builder ctest --output-on-failure --no-tests=error --label-exclude maintainer -j "$(nproc)"
' - "$arch"
echo "the $arch pass took $((SECONDS - started)) s"
