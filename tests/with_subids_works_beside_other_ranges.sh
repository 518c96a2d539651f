#!/usr/bin/env bash
# tools/with-subids.sh on a machine whose /etc/subuid and /etc/subgid already hold ranges, as
# useradd leaves them: the command it runs must make a user namespace as autopkgtest-virt-unshare
# does (unshare --map-auto), mapped to root's own range where the files give root one, else to a
# range that overlaps no other; and where a user is added during the run (useradd replaces
# /etc/subuid by rename), again after that. Each case runs in a mount namespace of its own whose
# /etc is the machine's seen through an overlay holding the case's files, so that the machine's
# /etc is never written. Needs root; skipped (77) otherwise.
# usage: with_subids_works_beside_other_ranges.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
((EUID == 0)) || skip "needs root, for mount namespaces and newuidmap"
source=$(realpath "$1")
# util-linux 2.38 brought --map-auto, which autopkgtest's unshare testbed calls.
help=$(LC_ALL=C unshare --help)
[[ $help == *--map-auto* ]] || skip "this util-linux's unshare has no --map-auto"
# The kernel lets no chrooted process make a user namespace, as in CI's chroots.
timeout 20 unshare --user true 2>/dev/null ||
    skip "no user namespace can be made here (in a chroot, or where they are turned off)"
# Installed now, before /etc is overlaid: what dpkg wrote there would be lost.
set_up bash "$tools/install-packages.sh" uidmap
work_folder
mkdir "$work/layer"

# What the command run by with-subids.sh does: the start of the IDs that user 1 of a new user
# namespace maps to, for users and for groups; with "rename", then adds a user to the files of
# the test's namespace (PID $1's) as useradd does, by rename, and does the same again.
# shellcheck disable=SC2016 # expanded by the shell that runs it
probe='
    set -e
    mapped() { timeout 20 unshare --user --map-auto --map-root-user awk "\$1 == 1 { printf \"%s \", \$2 }" /proc/self/uid_map /proc/self/gid_map; }
    mapped
    if [[ $2 == rename ]]; then
        nsenter --mount="/proc/$1/ns/mnt" -- sh -ec "for kind in uid gid; do
            { cat /etc/sub\$kind; echo added:500000:65536; } >/etc/sub\$kind+; mv /etc/sub\$kind+ /etc/sub\$kind; done"
        mapped
    fi'

# In the case's namespace: /etc overlaid with the case's files, then with-subids.sh runs the probe.
# shellcheck disable=SC2317,SC2329 # called in the namespace, by bash -c
inside() {
    local work=$1 source=$2 files=$3 renaming=$4 probe=$5
    mount -t tmpfs tmpfs "$work/layer"
    mkdir "$work/layer/upper" "$work/layer/work"
    chmod --reference=/etc "$work/layer/upper"
    printf '%b' "$files" >"$work/layer/upper/subuid"
    printf '%b' "$files" >"$work/layer/upper/subgid"
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/layer/upper,workdir=$work/layer/work" /etc
    bash "$source/tools/with-subids.sh" bash -c "$probe" - "$BASHPID" "$renaming"
    if [[ $renaming == rename ]] && ! grep -qx 'added:500000:65536' /etc/subuid; then
        echo "(the test's own /etc/subuid was not replaced)"
    fi
}

# NAME, the files' lines, "rename" or "-", the starts the command must see.
cases=(
    "another user first, root none|trial:100000:65536\nother:165536:65536\n|-|231072 231072 "
    "another user first, root's own later|trial:100000:65536\nroot:300000:65536\n|-|300000 300000 "
    "root's own first|root:400000:65536\ntrial:100000:65536\n|-|400000 400000 "
    "empty files|\n|-|100000 100000 "
    "another user first, a user added during the run|trial:100000:65536\nother:165536:65536\n|rename|231072 231072 231072 231072 "
)
failures=()
for case in "${cases[@]}"; do
    IFS='|' read -r name files renaming expected <<<"$case"
    status=0
    seen=$(unshare --mount --propagation private -- bash -euo pipefail -c "$(declare -f inside); inside \"\$@\"" \
        - "$work" "$source" "$files" "$renaming" "$probe" 2>&1) || status=$?
    if ((status != 0)) || [[ $seen != "$expected" ]]; then
        failures+=("$name: the command saw '$seen' (status $status), not '$expected'")
    else
        echo "passed: $name: mapped from $expected"
    fi
done
((${#failures[@]} == 0)) || fail "$(printf '%s\n' "${failures[@]}")"
