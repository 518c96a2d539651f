#!/usr/bin/env bash
# Prints the architectures that the Debian release named has in the archive that apt here uses,
# one a line, as its Release file lists them.
# usage: bash tools/release-architectures.sh CODENAME
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 1 -- "$@"
here=$(dirname "$0")
bash "$here/install-packages.sh" wget
wget --quiet --tries=3 --timeout=30 --output-document=- "$(bash "$here/debian-archive.sh")/dists/$1/Release" |
    sed -n 's/^Architectures: //p' | tr ' ' '\n' | grep -vx all
