#!/usr/bin/env bash
# Makes the release into RELEASE_DIR with release/make, and again elsewhere, on tmpfs where it
# can, under the conditions of tests/lib/other_conditions.sh; fails unless the packages and
# tarballs come out the same byte for byte, and unless they pass release/inspect.sh.
# usage: reproduce-release.sh RELEASE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
release=$1
started=$SECONDS
bash release/make "$release"
echo "the release took $((SECONDS - started)) s"
again=$(bash tests/lib/tmpfs_folder.sh)
trap 'rm -rf "$again"' EXIT
(
    source tests/lib/other_conditions.sh
    bash release/make "$again/release" >/dev/null
)
for artifact in "$release"/*.{deb,dsc,tar.xz,tar.gz}; do
    cmp "$artifact" "$again/release/${artifact##*/}"
done
echo "made twice, the same: $(cd "$release" && ls -- *.deb *.dsc *.tar.xz *.tar.gz | tr '\n' ' ')"
bash release/inspect.sh "$release" .
echo "the release, made twice and checked, took $((SECONDS - started)) s"
