#!/usr/bin/env bash
# Runs COMMAND as root inside the root made by make-root.sh, with a clean environment and with
# /proc and /dev mounted in a mount namespace of its own, so that nothing stays mounted after.
# With IN_ROOT_OS_RELEASE naming a file, the root's os-release reads as that file there; the
# CPU that qemu emulates, QEMU_CPU, is kept.
# usage: in-root.sh ROOT COMMAND...
set -euo pipefail
root=$1
shift
unshare --mount --propagation private bash -euo pipefail -c '
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    if [[ -n ${IN_ROOT_OS_RELEASE:-} ]]; then
        mount --bind "$IN_ROOT_OS_RELEASE" "$root/usr/lib/os-release"
    fi
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 ${QEMU_CPU:+QEMU_CPU=$QEMU_CPU} \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
' - "$root" "$@"
