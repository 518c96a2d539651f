#!/usr/bin/env bash
# The release's .deb through piuparts on the newest stable Debian release that
# qa/debian-releases names: installed with what it depends on into a copy of a fresh minimal root
# of that release, made as every other root is (tools/make-root.sh, which also makes releases
# newer than this machine's debootstrap), then removed and purged, leaving nothing behind.
# Needs root.
# usage: piuparts.sh RELEASE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-packages.sh piuparts
newest=$(bash tools/supported-releases.sh --newest-stable)
started=$SECONDS
work=$(mktemp -d "/var/tmp/countdown-piuparts-$newest-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
bash tools/make-root.sh "$newest" "$work/root" minbase
# debconf, which apt runs for every installation, leaves its own temporary folder behind there;
# the package has no maintainer scripts and no debconf questions.
piuparts --distribution "$newest" --mirror "$(bash tools/debian-archive.sh) main" --existing-chroot "$work/root" \
    --ignore=/var/cache/debconf/tmp.ci/ "$1"/countdown_*_amd64.deb
echo "piuparts on $newest took $((SECONDS - started)) s"
