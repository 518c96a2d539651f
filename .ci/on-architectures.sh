#!/usr/bin/env bash
# For each Debian architecture named, on the Debian release CODENAME: the release's source
# package in RELEASE_DIR cross-built by sbuild (--host, -Pcross,nocheck) in a chroot of that
# release, as Debian cross-builds it; and the test suite built with Debian's cross compiler for
# each architecture and run on what it built, natively or under qemu-user, in one fresh chroot
# of that release made by mmdebstrap (.ci/cross-suite.sh). The builds run side by side; each
# one's log ends with its result, and it fails naming those that failed. Needs root.
# usage: bash .ci/on-architectures.sh CODENAME RELEASE_DIR ARCH...
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 3 - -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
started=$SECONDS
codename=$1 release_dir=$(realpath "$2")
shift 2

script_temp_folder "/var/tmp/countdown-architectures-$codename-XXXXXX"
work=$script_folder
# Its own copy of each object: a local clone's hard links would change the objects' status
# while mmdebstrap's copy-in reads them, as often as a pass beside it clones too.
git clone --quiet --no-hardlinks . "$work/countdown"
dsc=$(echo "$release_dir"/countdown_*.dsc)

# The packages: a chroot for sbuild, then a cross build for each architecture from it, each in
# a folder of its own.
packages() {
    script_subshell
    bash tools/make-chroot.sh "$codename" "$work/$codename.tar" >"$work/chroot.log" 2>&1 ||
        { cat "$work/chroot.log"; return 1; }
    local arch failed=()
    declare -A building
    for arch in "$@"; do
        bash tools/sbuild.sh "$work/$codename.tar" "$dsc" "$work/$arch" --host="$arch" "--profiles=cross,nocheck" \
            >"$work/$arch.build" 2>&1 &
        building[$arch]=$!
    done
    for arch in "$@"; do
        if wait "${building[$arch]}"; then
            echo "cross-built by sbuild for $arch:" "$work/$arch/"*.deb
        else
            failed+=("$arch")
            tail -n 40 "$work/$arch.build"
        fi
    done
    ((${#failed[@]} == 0)) || { echo "sbuild did not cross-build for: ${failed[*]}"; return 1; }
}
packages "$@" >"$work/packages.log" 2>&1 &
packaging=$!

# The suite: a chroot with the cross compilers, GoogleTest and the C and C++ libraries of each
# architecture, where qemu runs their programs.
packages=()
for arch in "$@"; do
    gnu_type=$(dpkg-architecture --host-arch "$arch" --query DEB_HOST_GNU_TYPE 2>/dev/null)
    [[ $arch == "$(dpkg --print-architecture)" ]] ||
        packages+=("g++-${gnu_type//_/-}" "libgtest-dev:$arch" "libc6:$arch" "libstdc++6:$arch")
done
echo "+ the suite for $* in a $codename chroot"
status=0
script_run bash tools/with-emulation.sh "$@" -- bash tools/make-chroot.sh "$codename" /dev/null "$(dpkg --print-architecture)" \
    --architectures="$(IFS=,; echo "$*")" --include="$(IFS=,; echo "${packages[*]}")" \
    --customize-hook="copy-in $work/countdown /" \
    --customize-hook="bash $PWD/tools/in-chroot.sh \"\$1\" bash /countdown/.ci/cross-suite.sh $*" || status=$?
if wait "$packaging"; then cat "$work/packages.log"; else status=1; echo "=== the packages:"; cat "$work/packages.log"; fi
echo "the architectures' pass on $codename ($*) took $((SECONDS - started)) s"
exit "$status"
