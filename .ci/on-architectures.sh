#!/usr/bin/env bash
# For each Debian architecture named, on the Debian release CODENAME, one of two passes:
# - suite: the test suite built with Debian's cross compiler for each architecture and run on
#   what it built, natively or under qemu-user, in one fresh chroot of that release made by
#   mmdebstrap (.ci/cross-suite.sh), which tools/make-chroot.sh has found of CODENAME;
# - packages: the release's source package in RELEASE_DIR cross-built by sbuild (--host,
#   -Pcross,nocheck) in a copy of CHROOT, a chroot tarball of that release for this machine's
#   architecture (tools/make-chroot.sh), as Debian cross-builds it.
# The builds run side by side; each one's log ends with its result, and it fails naming those
# that failed. Needs root.
# usage: bash .ci/on-architectures.sh suite CODENAME ARCH...
#        bash .ci/on-architectures.sh packages CODENAME RELEASE_DIR CHROOT ARCH...
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 3 - -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
started=$SECONDS
pass=$1 codename=$2
case $pass in
    suite) shift 2 ;;
    packages)
        (($# >= 5)) || script_usage_error "packages takes a release folder, a chroot and the architectures"
        release_dir=$(realpath "$3") chroot=$(realpath "$4")
        shift 4 ;;
    *) script_usage_error "no pass $pass: suite or packages" ;;
esac

script_temp_folder "/var/tmp/countdown-architectures-$codename-XXXXXX"
work=$script_folder

# The packages: a cross build for each architecture from a copy of the chroot, each in a folder
# of its own.
if [[ $pass == packages ]]; then
    dsc=$(echo "$release_dir"/countdown_*.dsc)
    for arch in "$@"; do echo "+ sbuild --host=$arch --profiles=cross,nocheck in a $codename chroot"; done
    # Each reported as it ends.
    # shellcheck disable=SC2317,SC2329 # script_each calls it
    cross_built() {
        if (($2 == 0)); then echo "cross-built by sbuild for $1:" "$work/$1/"*.deb; else tail -n 40 "$4"; fi
    }
    script_each 0 "$work/{}.build" cross_built \
        bash tools/sbuild.sh "$chroot" "$dsc" "$work/{}" --host={} "--profiles=cross,nocheck" -- "$@"
    echo "the cross-built packages on $codename ($*) took $((SECONDS - started)) s"
    ((${#script_each_failed[@]} == 0)) || { echo "sbuild did not cross-build for: ${script_each_failed[*]}"; exit 1; }
    exit 0
fi
# Its own copy of each object: a local clone's hard links would change the objects' status
# while mmdebstrap's copy-in reads them, as often as a pass beside it clones too.
git clone --quiet --no-hardlinks . "$work/countdown"

# The suite: a chroot with the cross compilers, GoogleTest and the C and C++ libraries of each
# architecture, where qemu runs their programs, named by dpkg-architecture here.
bash tools/install-packages.sh dpkg-dev
packages=()
for arch in "$@"; do
    gnu_type=$(LC_ALL=C dpkg-architecture --host-arch "$arch" --query DEB_HOST_GNU_TYPE 2>/dev/null)
    [[ $arch == "$(dpkg --print-architecture)" ]] ||
        packages+=("g++-${gnu_type//_/-}" "libgtest-dev:$arch" "libc6:$arch" "libstdc++6:$arch")
done
echo "+ the suite for $* in a $codename chroot"
status=0
script_run bash tools/with-emulation.sh "$@" -- bash tools/make-chroot.sh "$codename" /dev/null "$(dpkg --print-architecture)" \
    --architectures="$(IFS=,; echo "$*")" --include="$(IFS=,; echo "${packages[*]}")" \
    --customize-hook="copy-in $work/countdown /" \
    --customize-hook="bash $PWD/tools/in-chroot.sh \"\$1\" bash /countdown/.ci/cross-suite.sh $*" || status=$?
echo "the suite on $codename ($*) took $((SECONDS - started)) s"
exit "$status"
