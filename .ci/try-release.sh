#!/usr/bin/env bash
# The release made by release/make, on this machine's Debian release and architecture: its
# packages through lintian, apt, their autopkgtests and a purge, and its binary tarball
# unpacked and run.
# usage: try-release.sh RELEASE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-packages.sh autopkgtest lintian dpkg-dev binutils
bash release/try-package.sh "$1"
bash release/try-tarball.sh "$1/countdown-$(bash release/version.sh . | cut -d ' ' -f 1)-$(dpkg-architecture -q DEB_HOST_GNU_TYPE 2>/dev/null).tar.gz"
