#!/usr/bin/env bash
# Run by .ci/on-architectures.sh inside its chroot, which has the clone in /countdown and, for
# each Debian architecture named, its cross compiler, GoogleTest and C and C++ libraries, and
# qemu registered for it: builds the test suite for each architecture with its cross compiler,
# side by side, as many at once as there are CPUs, each in a folder of its own, and runs it on
# what it built, natively or under qemu-user, all but the tests labelled "maintainer", which
# build the sources again for this machine. Each architecture's log ends with its result, with
# what the toolchain tests found, for qa/expected; fails naming the architectures that failed.
# usage: bash .ci/cross-suite.sh ARCH...
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 - -- "$@"
cd /countdown
bash tests/install-requirements >/dev/null

# For ARCH, in /build/ARCH: the suite, built and run.
suite_for() {
    local arch=$1 qemu_cpu cross options
    script_subshell
    options=$(cross_options "$arch")
    mapfile -t cross <<<"$options"
    if ! { cmake -S . -B "/build/$arch" "${cross[@]}" && cmake --build "/build/$arch"; } >"/build/$arch.build.log" 2>&1; then
        tail -n 40 "/build/$arch.build.log"
        return 1
    fi
    # The CPU for qemu to emulate, where qa/architectures names one.
    qemu_cpu=$(qa_architectures "$arch" qemu-cpu)
    [[ $qemu_cpu != - ]] || qemu_cpu=
    cd "/build/$arch"
    env ${qemu_cpu:+"QEMU_CPU=$qemu_cpu"} ctest --output-on-failure --no-tests=error --label-exclude maintainer
    # What the toolchain tests found, for qa/expected: each one's findings and its result.
    env ${qemu_cpu:+"QEMU_CPU=$qemu_cpu"} ctest --label-regex toolchain --verbose >"/build/$arch.toolchain.log"
    grep -E "stripped, it is|^[0-9]+: +[A-Z][A-Za-z -]+: [a-z]+" "/build/$arch.toolchain.log" || true
}
mkdir -p /build
# As many architectures at once as there are CPUs: on a machine of few, more at once would only
# stretch each emulated test towards its deadline.
declare -A arch_of=() began=()
queue=("$@") at_once=$(nproc) failed=()
while ((${#queue[@]} + ${#arch_of[@]})); do
    while ((${#queue[@]} && ${#arch_of[@]} < at_once)); do
        arch=${queue[0]} queue=("${queue[@]:1}")
        suite_for "$arch" >"/build/$arch.log" 2>&1 &
        arch_of[$!]=$arch
        began[$!]=$SECONDS
    done
    # Each reported as it ends.
    status=0
    wait -n -p pid "${!arch_of[@]}" || status=$?
    arch=${arch_of[$pid]}
    unset "arch_of[$pid]"
    if ((status == 0)); then
        echo "=== the suite passed on $arch, in $((SECONDS - ${began[$pid]})) s:"
        grep -vE "^ *(Start|[0-9]+/[0-9]+ Test) " "/build/$arch.log"
    else
        failed+=("$arch")
        echo "=== the suite FAILED on $arch, in $((SECONDS - ${began[$pid]})) s:"
        cat "/build/$arch.log"
    fi
done
((${#failed[@]} == 0)) || { echo "the suite failed on: ${failed[*]}"; exit 1; }
