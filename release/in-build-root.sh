#!/usr/bin/env bash
# Run by release/make inside a fresh root of the oldest supported Debian release, CODENAME,
# which it checks first (tools/runs-on.sh), where release/make has
# put the unpacked source tarball, with debian/ added, in /build/countdown-VERSION and the
# source tarball beside it as the orig tarball. Makes there the Debian source package and its
# source-only .changes, and for each Debian architecture named the default build, which
# carries the C++ runtime inside, installed stripped into /build/bundled-ARCH-prefix, cross
# compiled for each but this machine's; each build's output goes to /build/bundled-ARCH.log.
# usage: bash release/in-build-root.sh CODENAME VERSION ARCH...
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 3 - -- "$@"
bash "$(dirname "$0")/../tools/runs-on.sh" "$1"
version=$2
shift 2
# shellcheck source=/dev/null # the root's, not this machine's
echo "building on $(. /etc/os-release && echo "$PRETTY_NAME")"
cd /build
dpkg-source --build "countdown-$version"
cd "countdown-$version"
dpkg-genchanges --build=source -sa -O"../countdown_$(dpkg-parsechangelog --show-field Version)_source.changes"
native=$(dpkg --print-architecture)
for arch in "$@"; do
    cross=()
    if [[ $arch != "$native" ]]; then
        options=$(cross_options "$arch")
        mapfile -t cross <<<"$options"
    fi
    if ! (cmake -S . -B "/build/bundled-$arch" -DBUILD_TESTING=OFF "${cross[@]}" &&
          cmake --build "/build/bundled-$arch" &&
          cmake --install "/build/bundled-$arch" --prefix "/build/bundled-$arch-prefix" --strip
         ) >"/build/bundled-$arch.log" 2>&1; then
        cat "/build/bundled-$arch.log"
        echo "release: the default build for $arch failed" >&2
        exit 1
    fi
done
