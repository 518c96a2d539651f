#!/usr/bin/env bash
# Prints the architectures that the Debian release named has in the archive that apt here uses,
# one a line, as its Release file lists them.
# usage: release-architectures.sh CODENAME
set -euo pipefail
here=$(dirname "$0")
bash "$here/install-packages.sh" wget
wget --quiet --tries=3 --timeout=30 --output-document=- "$(bash "$here/debian-archive.sh")/dists/$1/Release" |
    sed -n 's/^Architectures: //p' | tr ' ' '\n' | grep -vx all
