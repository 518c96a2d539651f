#!/usr/bin/env bash
# Builds the Debian source package DSC with sbuild in unshare mode, in a fresh copy of the
# chroot tarball CHROOT (made by tools/make-chroot.sh), with any further sbuild OPTIONs
# (--host=ARCH with --profiles=cross,nocheck for a cross build; --arch=ARCH for a native one,
# under tools/with-emulation.sh), leaving the packages, the .changes and the .buildinfo in
# OUT_DIR, a new folder, and writing the build log on standard output. The .changes names the
# distribution of the Debian changelog's latest entry; lintian runs apart. Needs root: sbuild
# gets its subordinate IDs from tools/with-subids.sh.
# usage: bash tools/sbuild.sh CHROOT DSC OUT_DIR [OPTION...]
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 3 - -- "$@"
script_needs_root
here=$(cd "$(dirname "$0")" && pwd)
chroot_tarball=$(realpath "$1") dsc=$(realpath "$2") out_dir=$3
shift 3
bash "$here/install-packages.sh" sbuild
distribution=$(dpkg-parsechangelog --file "$here/../debian/changelog" --show-field Distribution)
mkdir "$out_dir"
# sbuild unpacks the chroot where its configuration says, by default in /tmp: here, so that it
# goes with this folder whatever becomes of sbuild.
script_temp_folder
scratch=$script_folder
echo "\$unshare_tmpdir_template = '$scratch/tmp/tmp.sbuild.XXXXXXXXXX';" >"$scratch/sbuild.conf"
export SBUILD_CONFIG=$scratch/sbuild.conf
# sbuild runs in OUT_DIR, which the users of its namespace can enter, as they may not enter the
# folder it was started in (on a FUSE file system, say).
cd "$out_dir"
script_run bash "$here/with-subids.sh" sbuild --chroot-mode=unshare --chroot="$chroot_tarball" \
    --dist="$distribution" --nolog --no-run-lintian --no-apt-upgrade --no-apt-distupgrade "$@" "$dsc"
