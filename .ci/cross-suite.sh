#!/usr/bin/env bash
# Run by .ci/on-architectures.sh inside its chroot, which has the clone in /countdown and, for
# each Debian architecture named, its cross compiler, GoogleTest and C and C++ libraries, and
# qemu registered for it: builds the test suite for each architecture with its cross compiler,
# side by side, as many at once as there are CPUs, each in a folder of its own (build-cross/ARCH
# of the tree), and runs it on what it built, natively or under qemu-user, all but the tests
# labelled "maintainer", which build the sources again for this machine. Each architecture's
# log ends with its result, with what the toolchain tests found, for qa/expected; fails naming
# the architectures that failed.
# With --one, the suite of that architecture alone, its output as it comes.
# usage: bash .ci/cross-suite.sh ARCH...
#        bash .ci/cross-suite.sh --one ARCH
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 - --one -- "$@"
[[ $1 != --one ]] || (($# == 2)) || script_usage_error "--one takes one architecture"
cd "$(dirname "$0")/.."
builds=$PWD/build-cross
bash tests/install-requirements >/dev/null

# For ARCH, in $builds/ARCH: the suite, built and run.
suite_for() {
    local arch=$1 qemu_cpu cross options
    options=$(cross_options "$arch")
    mapfile -t cross <<<"$options"
    if ! { cmake -S . -B "$builds/$arch" "${cross[@]}" && cmake --build "$builds/$arch"; } >"$builds/$arch.build.log" 2>&1; then
        tail -n 40 "$builds/$arch.build.log"
        return 1
    fi
    # The CPU for qemu to emulate, where qa/architectures names one.
    qemu_cpu=$(qa_architectures "$arch" qemu-cpu)
    [[ $qemu_cpu != - ]] || qemu_cpu=
    cd "$builds/$arch"
    env ${qemu_cpu:+"QEMU_CPU=$qemu_cpu"} ctest --output-on-failure --no-tests=error --label-exclude maintainer
    # What the toolchain tests found, for qa/expected: each one's findings and its result.
    env ${qemu_cpu:+"QEMU_CPU=$qemu_cpu"} ctest --label-regex toolchain --verbose >"$builds/$arch.toolchain.log"
    grep -E "stripped, it is|^[0-9]+: +[A-Z][A-Za-z -]+: [a-z]+" "$builds/$arch.toolchain.log" || true
}
mkdir -p "$builds"
if [[ $1 == --one ]]; then
    suite_for "$2"
    exit
fi
# Each reported as it ends: passed, its log but the tests' start and end lines; failed, all.
reported() {
    local arch=$1 status=$2 seconds=$3 log=$4
    if ((status == 0)); then
        echo "=== the suite passed on $arch, in $seconds s:"
        grep -vE "^ *(Start|[0-9]+/[0-9]+ Test) " "$log"
    else
        echo "=== the suite FAILED on $arch, in $seconds s:"
        cat "$log"
    fi
}
# As many architectures at once as there are CPUs: on a machine of few, more at once would only
# stretch each emulated test towards its deadline.
script_each "$(nproc)" "$builds/{}.log" reported bash .ci/cross-suite.sh --one {} -- "$@"
((${#script_each_failed[@]} == 0)) || { echo "the suite failed on: ${script_each_failed[*]}"; exit 1; }
