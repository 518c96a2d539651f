#!/usr/bin/env bash
# Makes a chroot of the Debian release CODENAME for the Debian ARCH (by default this machine's)
# with mmdebstrap, from the Debian archive that apt here uses: the buildd variant, with any
# further mmdebstrap OPTIONs, which may name another variant or add hooks. TARGET is what
# mmdebstrap makes: a tarball, as sbuild, autopkgtest and piuparts take a chroot, or /dev/null
# for one that is gone once the hooks have run in it (tools/in-chroot.sh enters it). A tarball
# is made under a temporary name in its folder and renamed TARGET once whole: a failure or a
# signal leaves no TARGET, nor half of one. The chroot, before any hook given here runs in
# it, must be of CODENAME and ARCH (tools/runs-on.sh). One of an
# architecture that qemu runs is made under tools/with-emulation.sh, hooks and all. With
# --check, it makes nothing, and fails as it would where the archive cannot be reached or lacks
# the release, saying which, with its address. Needs root but for --check; installs wget, and
# but for --check mmdebstrap.
# usage: bash tools/make-chroot.sh CODENAME TARGET [ARCH [OPTION...]]
#        bash tools/make-chroot.sh --check CODENAME
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 2 - --check -- "$@"
here=$(cd "$(dirname "$0")" && pwd)
checking=false
if [[ $1 == --check ]]; then
    (($# == 2)) || script_usage_error "--check takes a codename alone"
    checking=true
    shift
else
    script_needs_root
fi
codename=$1

bash "$here/install-packages.sh" wget
archive=$(debian_archive)
status=0
release_file=$(bash "$here/download.sh" "$archive/dists/$codename/Release") || status=$?
if ((status == 4)); then
    echo "make-chroot: the Debian archive that apt here uses, $archive, has no $codename:" \
        "no Debian $codename chroot" >&2
    exit 1
elif ((status != 0)); then
    echo "make-chroot: the Debian archive that apt here uses, $archive, cannot be reached (above):" \
        "no Debian $codename chroot" >&2
    exit 1
fi
! $checking || exit 0
bash "$here/install-packages.sh" mmdebstrap arch-test

target=$2 arch=${3:-$(dpkg --print-architecture)}
shift $(($# < 3 ? $# : 3))
# mmdebstrap's root, and whatever else it leaves in TMPDIR, go with this folder.
script_temp_folder
# apt-utils has apt's own solver, which sbuild's cross builds use: without it sbuild copies in
# this machine's, which an older release's C library may not run. Every apt in the chroot, then
# and later (sbuild's, autopkgtest's, piuparts'), tries a failed download again, as Debian 11's
# apt does not by default. mmdebstrap is not quiet, so that apt's own reason shows where it
# fails, not only which apt-get failed.
# The release and architecture asked for, checked inside: runs-on.sh and what it sources, copied
# in and gone again before the hooks given here.
checker=/tmp/countdown-runs-on
options=(--variant=buildd --architectures="$arch" --include=apt-utils --aptopt='Acquire::Retries "5"'
         --customize-hook="mkdir \"\$1$checker\""
         --customize-hook="copy-in $here/runs-on.sh $here/script.sh $here/library.sh $checker"
         --customize-hook="bash $here/in-chroot.sh \"\$1\" bash $checker/runs-on.sh $codename $arch"
         --customize-hook="rm -r \"\$1$checker\"" "$@")
# Debian's testing release is signed for a few days at a time, and the archive may serve it
# after that; its contents are checked against the signature all the same.
if grep -qxE 'Suite: (testing|unstable)' <<<"$release_file"; then
    options+=(--aptopt='Acquire::Check-Valid-Until "false"')
fi
# Where COUNTDOWN_APT_CACHE names a folder, the chroots of a release share the packages they
# download there: each starts with those cached so far and adds its own, each file moved in
# whole once the chroot is made, so that a chroot made beside it never reads half a file.
fresh=
if [[ -n ${COUNTDOWN_APT_CACHE:-} ]]; then
    cache=$(realpath -m "$COUNTDOWN_APT_CACHE/$codename")
    mkdir -p "$cache"
    fresh=$(mktemp -d "$cache.new-XXXXXX")
    script_folders+=("$fresh")
    options=(--skip=essential/unlink --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\""
             --setup-hook="sync-in $cache /var/cache/apt/archives"
             --customize-hook="sync-out /var/cache/apt/archives $fresh" "${options[@]}")
fi
# A tarball is made beside TARGET, on its file system, so that the rename is whole or nothing.
made=$target
if [[ $target != /dev/null ]]; then
    partial=$(mktemp -d "$(dirname "$target")/.make-chroot-XXXXXX")
    script_folders+=("$partial")
    made=$partial/$(basename "$target")
fi
echo "+ mmdebstrap ${options[*]} $codename $target"
status=0
# In a mount namespace of its own, so that nothing it mounts outlives it.
if [[ $(qa_architectures "$arch" runs) == native ]]; then
    script_run unshare --mount --propagation private -- mmdebstrap "${options[@]}" "$codename" "$made" "$archive" || status=$?
else
    script_run bash "$here/with-emulation.sh" "$arch" -- mmdebstrap "${options[@]}" "$codename" "$made" "$archive" || status=$?
fi
if ((status == 0)) && [[ $made != "$target" ]]; then
    mv -f -- "$made" "$target"
fi
if [[ -n $fresh ]]; then
    find "$fresh" -maxdepth 1 -type f -name '*.deb' -exec mv -n -t "$cache" -- {} +
fi
exit "$status"
