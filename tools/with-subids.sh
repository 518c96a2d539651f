#!/usr/bin/env bash
# Runs COMMAND where the user running it has a range of subordinate user and group IDs, as
# sbuild, mmdebstrap and autopkgtest need in their unshare modes, on the first line of
# /etc/subuid and /etc/subgid: util-linux's `unshare --map-auto`, which autopkgtest-virt-unshare
# calls, takes the first line whoever it names (util-linux 2.38), and newuidmap then refuses
# another user's range. Where the files already read so, COMMAND runs as it is; else it runs in
# a mount namespace of its own where they read as copies with the user's lines first: the
# user's own range where the files give one, else a new range of 65536 IDs above every range
# they give. There /etc is the machine's /etc seen through an overlay that holds the copies, so
# that the machine's /etc is never written, and a useradd during the run, which replaces
# /etc/subuid by rename, changes nothing that COMMAND reads (a bind mount over the file itself
# would be detached by that rename). Needs root for that namespace; installs uidmap, whose
# newuidmap reads the files.
# usage: bash tools/with-subids.sh COMMAND...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 - -- "$@"
script_needs_root
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-packages.sh" uidmap
user=$(id -un)

# reordered FILE: FILE's lines with the user's first, adding a range for the user where it
# gives none: above every range given, and above the IDs of the machine's own users and groups.
reordered() {
    local file=$1
    [[ -e $file ]] || file=/dev/null
    awk -F : -v user="$user" '
        !NF { next }
        $1 == user { print; own = 1; next }
        { others[++n] = $0; if ($2 + $3 > end) end = $2 + $3 }
        END {
            if (!own) printf "%s:%d:65536\n", user, (end > 100000 ? end : 100000)
            for (i = 1; i <= n; i++) print others[i]
        }' "$file"
}
uid_copy=$(reordered /etc/subuid) gid_copy=$(reordered /etc/subgid)
if [[ -e /etc/subuid && -e /etc/subgid && $uid_copy == "$(cat /etc/subuid)" && $gid_copy == "$(cat /etc/subgid)" ]]; then
    exec "$@"
fi

script_temp_folder
files=$script_folder
# inside FILES COMMAND...: in the new mount namespace, the overlay over /etc, on a tmpfs of the
# namespace's own, so that it works whatever file system holds FILES and leaves nothing there.
inside() {
    local files=$1
    shift
    mount -t tmpfs -o mode=0700 tmpfs "$files/layer"
    mkdir "$files/layer/upper" "$files/layer/work"
    # The overlay's top folder takes the upper folder's owner and modes.
    chmod --reference=/etc "$files/layer/upper"
    install -m 644 "$files/subuid" "$files/subgid" "$files/layer/upper/"
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$files/layer/upper,workdir=$files/layer/work" /etc
    exec "$@"
}
mkdir "$files/layer"
printf '%s\n' "$uid_copy" >"$files/subuid"
printf '%s\n' "$gid_copy" >"$files/subgid"
script_run unshare --mount --propagation private -- bash -c "$(declare -f inside); inside \"\$@\"" - "$files" "$@"
