#!/usr/bin/env bash
# Runs COMMAND inside the chroot CHROOT_DIR, as a hook of tools/make-chroot.sh does (mmdebstrap
# gives its hooks the chroot as "$1"): in mount and PID namespaces of its own, with /proc
# mounted there for it, so that nothing stays mounted after, and with a clean environment but
# for the CPU that qemu emulates, QEMU_CPU.
# usage: bash tools/in-chroot.sh CHROOT_DIR COMMAND...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 2 - -- "$@"
script_needs_root
chroot_dir=$1
shift
exec unshare --mount --propagation private --pid --fork --root="$chroot_dir" --mount-proc \
    /usr/bin/env -i HOME=/root LANG=C.UTF-8 ${QEMU_CPU:+"QEMU_CPU=$QEMU_CPU"} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
