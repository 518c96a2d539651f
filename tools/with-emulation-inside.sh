#!/usr/bin/env bash
# The inside of tools/with-emulation.sh, run by it as the first process of the user, mount and
# process namespaces it makes: once FIFO has a line, which with-emulation.sh writes when it has
# mapped the namespace's users and groups, mounts the namespace's own binfmt_misc, registers
# each binfmt.d ENTRY there, and runs COMMAND in its place. It checks for no root itself: it
# starts before its users are mapped, as no one, and is root of its namespace only after that.
# usage: bash tools/with-emulation-inside.sh FIFO ENTRY... -- COMMAND...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 3 - -- "$@"
read -r _ <"$1"
shift
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
while [[ $1 != -- ]]; do
    # F: qemu is opened now, so that it runs inside any root the command enters.
    cat "$1" >/proc/sys/fs/binfmt_misc/register
    shift
done
shift
exec "$@"
