#!/usr/bin/env bash
# Builds countdown for each Debian architecture named, in one fresh buildd root of the Debian
# release named, for this machine, with Debian's cross toolchain for each:
# its packages as Debian cross-builds them (dpkg-buildpackage -a ARCH -Pcross,nocheck), and the
# test suite, which then runs on what it built, natively or under qemu-user
# (tools/with-emulation.sh), all but the tests labelled "maintainer", which build the sources
# again for this machine. The architectures are built side by side; each one's log ends with
# its result, and it fails naming those that failed. Needs root.
# usage: on-architectures.sh CODENAME ARCH...
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
release=$1
shift

work=$(mktemp -d "/var/tmp/countdown-architectures-$release-XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
root=$work/root
bash tools/make-root.sh "$release" "$root" buildd
mkdir "$root/build"
git clone --quiet . "$root/build/countdown"

echo "+ cross-building for $* in the $release root, and the suite run there"
bash tools/with-emulation.sh "$@" -- bash tools/in-root.sh "$root" bash -euo pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    # The toolchains, and what the suite needs to run on each architecture: GoogleTest and
    # the C and C++ libraries of that architecture.
    packages=()
    for arch in "$@"; do
        dpkg --add-architecture "$arch"
        packages+=("crossbuild-essential-$arch" "libgtest-dev:$arch" "libc6:$arch" "libstdc++6:$arch")
    done
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${packages[@]}" >/dev/null
    bash /build/countdown/tests/install-requirements >/dev/null
    for arch in "$@"; do
        apt-get build-dep -y -q --no-install-recommends -a "$arch" -Pcross,nocheck /build/countdown >/dev/null
    done
    # Made once here, before the builds below run side by side.
    bash /build/countdown/tools/as-builder.sh true
    as_builder() { bash /build/countdown/tools/as-builder.sh "$@"; }

    # For ARCH, in a folder of its own: the packages, then the suite, built and run.
    build_for() {
        local arch=$1 dir=/build/$1 cross qemu_cpu
        mkdir "$dir"
        git clone --quiet /build/countdown "$dir/countdown"
        chown -R builder: "$dir"
        cd "$dir/countdown"
        as_builder dpkg-buildpackage -a "$arch" -Pcross,nocheck -B -us -uc >"$dir/package.log" 2>&1 ||
            { tail -n 40 "$dir/package.log"; return 1; }
        echo "cross-built:" "$dir"/*.deb

        mapfile -t cross < <(bash tools/cross-options.sh "$arch")
        as_builder cmake -S . -B "$dir/suite" "${cross[@]}" >"$dir/suite.log" 2>&1 &&
            as_builder cmake --build "$dir/suite" >>"$dir/suite.log" 2>&1 ||
            { tail -n 40 "$dir/suite.log"; return 1; }
        cd "$dir/suite"
        # The CPU for qemu to emulate, where qa/architectures names one.
        qemu_cpu=$(bash /build/countdown/tools/architectures.sh "$arch" qemu-cpu)
        [[ $qemu_cpu != - ]] || qemu_cpu=
        as_builder env ${qemu_cpu:+QEMU_CPU=$qemu_cpu} \
            ctest --output-on-failure --no-tests=error --label-exclude maintainer
        # What the toolchain tests found, for qa/expected.
        as_builder env ${qemu_cpu:+QEMU_CPU=$qemu_cpu} ctest --label-regex toolchain --verbose |
            grep -E "stripped, it is|^[0-9]+: +[A-Z][A-Za-z ]+: [a-z]+" || true
    }
    declare -A arch_of began
    for arch in "$@"; do
        build_for "$arch" >"/build/$arch.log" 2>&1 &
        arch_of[$!]=$arch
        began[$!]=$SECONDS
    done
    # Each reported as it ends.
    failed=()
    while ((${#arch_of[@]})); do
        status=0
        wait -n -p pid "${!arch_of[@]}" || status=$?
        arch=${arch_of[$pid]}
        unset "arch_of[$pid]"
        if ((status == 0)); then
            echo "=== $arch passed, in $((SECONDS - ${began[$pid]})) s:"
            grep -vE "^ *(Start|[0-9]+/[0-9]+ Test) " "/build/$arch.log"
        else
            failed+=("$arch")
            echo "=== $arch FAILED, in $((SECONDS - ${began[$pid]})) s:"
            cat "/build/$arch.log"
        fi
    done
    ((${#failed[@]} == 0)) || { echo "failed on: ${failed[*]}"; exit 1; }
' - "$@"
echo "the architectures' pass on $release ($*) took $((SECONDS - started)) s"
