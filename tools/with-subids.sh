#!/usr/bin/env bash
# Runs COMMAND where the user running it has a range of subordinate user and group IDs, as
# sbuild, mmdebstrap and autopkgtest need in their unshare modes: where /etc/subuid and
# /etc/subgid give the user none, in a mount namespace of its own in which they read as copies
# that add 65536 IDs above every range they give, so that the machine's /etc stays as it is.
# Needs root for that namespace; installs uidmap, whose newuidmap reads the files.
# usage: bash tools/with-subids.sh COMMAND...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 - -- "$@"
script_needs_root
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-packages.sh" uidmap
user=$(id -un)
if grep -q "^$user:" /etc/subuid && grep -q "^$user:" /etc/subgid; then
    exec "$@"
fi
script_temp_folder
files=$script_folder
for kind in uid gid; do
    # Above every range given, and above the IDs of the machine's own users and groups.
    first=$(awk -F : 'BEGIN { end = 100000 } $3 + $2 > end { end = $3 + $2 } END { print end }' \
                "/etc/sub$kind")
    { cat "/etc/sub$kind"; echo "$user:$first:65536"; } >"$files/sub$kind"
    chmod 644 "$files/sub$kind"
done
# shellcheck disable=SC2016 # the arguments of the little script, not this one's
script_run unshare --mount --propagation private -- \
    sh -ec 'mount --bind "$1/subuid" /etc/subuid; mount --bind "$1/subgid" /etc/subgid; shift; exec "$@"' \
    - "$files" "$@"
