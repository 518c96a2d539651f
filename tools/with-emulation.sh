#!/usr/bin/env bash
# Runs COMMAND as root of a new user namespace that maps every user and group to itself, so
# that sbuild, mmdebstrap and autopkgtest can make their own namespaces inside it, with mount
# and process namespaces of its own and /proc mounted for it, where qemu-user runs the
# programs of each Debian architecture named (see qa/architectures):
# binfmt_misc is mounted and qemu registered inside that namespace only, never for the whole
# machine, and with one architecture named, the CPU that qa/architectures names for qemu to
# emulate is set. Needs root, and a kernel that gives each user namespace a binfmt_misc of its own
# (Linux 6.7 and later). Installs qemu-user-static where it is missing.
# usage: bash tools/with-emulation.sh ARCH... -- COMMAND...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 3 - -- "$@"
script_needs_root
here=$(cd "$(dirname "$0")" && pwd)
arches=()
while (($#)) && [[ $1 != -- ]]; do
    arches+=("$1")
    shift
done
(($#)) || script_usage_error "no -- before the command"
shift

# The binfmt_misc entries of the emulated architectures, and their qemu CPUs.
entries=() cpus=()
for arch in "${arches[@]}"; do
    runs=$(qa_architectures "$arch" runs)
    if [[ $runs != native ]]; then
        bash "$here/install-packages.sh" qemu-user-static
        # One entry for each emulator, which may run several architectures (arm: armel, armhf).
        [[ " ${entries[*]} " == *" /usr/lib/binfmt.d/qemu-$runs.conf "* ]] ||
            entries+=("/usr/lib/binfmt.d/qemu-$runs.conf")
        cpu=$(qa_architectures "$arch" qemu-cpu)
        [[ $cpu == - ]] || cpus+=("$cpu")
    fi
done

# qemu takes the CPU from its environment, one for whatever it runs: for one architecture, it
# is set here; for several, the command sets it for each program it runs.
if ((${#arches[@]} == 1 && ${#cpus[@]} == 1)); then
    export QEMU_CPU=${cpus[0]}
fi

script_temp_folder
fifo=$script_folder
ready=$fifo/ready
mkfifo "$ready"
# Inside, with-emulation-inside.sh waits for the go, then registers qemu and runs the command.
script_background unshare --user --mount --propagation private --pid --fork --mount-proc -- \
    bash "$here/with-emulation-inside.sh" "$ready" "${entries[@]}" -- "$@"
namespaced=$!
# The namespace is there once unshare has entered it; then it gets its users and groups.
until [[ $(readlink "/proc/$namespaced/ns/user") != "$(readlink /proc/self/ns/user)" ]]; do
    kill -0 "$namespaced"
done
printf '0 0 4294967295\n' >"/proc/$namespaced/uid_map"
printf '0 0 4294967295\n' >"/proc/$namespaced/gid_map"
# Opened for reading too, so that the go cannot block where the inside has already ended.
exec {go}<>"$ready"
echo go >&"$go"
wait "$namespaced"
