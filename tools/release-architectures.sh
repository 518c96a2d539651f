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
archive=$(bash "$here/debian-archive.sh")
release_file=$(bash "$here/download.sh" "$archive/dists/$1/Release") ||
    { echo "release-architectures: no architectures of $1 from $archive, the Debian archive that apt here uses (above)" >&2; exit 1; }
architectures=$(sed -n 's/^Architectures: //p' <<<"$release_file" | tr ' ' '\n' | grep -vx -e all -e '') || true
[[ -n $architectures ]] ||
    { echo "release-architectures: the Release file of $1 at $archive names no architecture" >&2; exit 1; }
echo "$architectures"
