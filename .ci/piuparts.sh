#!/usr/bin/env bash
# The release's .deb through piuparts on the Debian release CODENAME, by default the newest
# stable one that qa/debian-releases names: installed with what it depends on into a fresh
# minimal chroot of that release, made by tools/make-chroot.sh as piuparts takes one
# (--basetgz), then removed and purged, leaving nothing behind. Needs root.
# usage: bash .ci/piuparts.sh RELEASE_DIR [CODENAME]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 2 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
bash tools/install-packages.sh piuparts
newest=${2:-$(qa_supported_releases --newest-stable)}
started=$SECONDS
script_temp_folder "/var/tmp/countdown-piuparts-$newest-XXXXXX"
work=$script_folder
script_run bash tools/make-chroot.sh "$newest" "$work/$newest.tar.gz" amd64 --variant=minbase
archive=$(debian_archive)
# debconf, which apt runs for every installation, leaves its own temporary folder behind there;
# the package has no maintainer scripts and no debconf questions.
script_run piuparts --distribution "$newest" --mirror "$archive main" --basetgz "$work/$newest.tar.gz" \
    --ignore=/var/cache/debconf/tmp.ci/ "$1"/countdown_*_amd64.deb
echo "piuparts on $newest took $((SECONDS - started)) s"
