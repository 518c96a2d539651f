#!/usr/bin/env bash
# Makes the release into RELEASE_DIR with release/make, and again elsewhere, on tmpfs where it
# can, under the conditions of tests/lib/other_conditions.sh and in a build root whose
# os-release names another distribution; fails unless the packages and tarballs come out the
# same byte for byte, and unless they pass release/inspect.sh.
# usage: reproduce-release.sh RELEASE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
release=$1
started=$SECONDS
bash release/make "$release"
echo "the release took $((SECONDS - started)) s"
again=$(bash tests/lib/tmpfs_folder.sh)
trap 'rm -rf "$again"' EXIT
# The second time, the build root also says it is another distribution's, whose name no test
# of the package build may depend on.
cat >"$again/os-release" <<'END'
PRETTY_NAME="Ubuntu 24.04.1 LTS"
NAME="Ubuntu"
VERSION_ID="24.04"
VERSION="24.04.1 LTS (Noble Numbat)"
VERSION_CODENAME=noble
ID=ubuntu
ID_LIKE=debian
UBUNTU_CODENAME=noble
END
(
    source tests/lib/other_conditions.sh
    IN_ROOT_OS_RELEASE=$again/os-release bash release/make "$again/release" >/dev/null
)
grep -qx 'building on Ubuntu 24.04.1 LTS' "$again/release/"*.build ||
    { echo "the second package build did not run under the Ubuntu os-release"; exit 1; }
for artifact in "$release"/*.{deb,dsc,tar.xz,tar.gz}; do
    cmp "$artifact" "$again/release/${artifact##*/}"
done
echo "made twice, the same: $(cd "$release" && ls -- *.deb *.dsc *.tar.xz *.tar.gz | tr '\n' ' ')"
bash release/inspect.sh "$release" .
echo "the release, made twice and checked, took $((SECONDS - started)) s"
