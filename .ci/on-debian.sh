#!/usr/bin/env bash
# Runs .ci/checks.sh in a fresh clone of this checkout's commit inside a new minimal root of
# the Debian release named, so that the README's commands and the gates are tried on a machine
# that has only what they install themselves; then .ci/try-release.sh there on a copy of
# RELEASE_DIR. Needs root.
# usage: on-debian.sh CODENAME RELEASE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
codename=$1 release=$2
started=$SECONDS

work=$(mktemp -d "/var/tmp/countdown-$codename-XXXXXX")
# The mounts that in-root.sh makes live in a mount namespace of their own, gone before this runs.
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
bash tools/make-root.sh "$codename" "$root" minbase
git clone --quiet . "$root/countdown"
cp -r "$release" "$root/release"

echo "+ .ci/checks.sh and .ci/try-release.sh in the $codename root"
bash tools/in-root.sh "$root" bash -euo pipefail -c \
    'bash /countdown/.ci/checks.sh && bash /countdown/.ci/try-release.sh /release'
echo "the $codename pass took $((SECONDS - started)) s"
