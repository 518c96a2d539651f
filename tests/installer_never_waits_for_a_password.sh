#!/usr/bin/env bash
# tools/install-packages.sh as a user who is not root, with a stand-in sudo first on PATH: where
# sudo would ask for a password, it must stop at once, having installed nothing, and name the
# command to run as root; where sudo needs none, it must install through it. As root, the
# script runs as nobody, from a folder of its own under /tmp with its own TMPDIR, whose modes
# are set here whatever the umask, since nobody may be unable to enter the caller's TMPDIR.
# usage: installer_never_waits_for_a_password.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
if ((EUID == 0)); then
    work=$(mktemp -d /tmp/countdown-installer.XXXXXX) || broken "no folder for nobody in /tmp"
    removed_at_exit+=("$work")
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    work_folder
    as=()
fi
chmod 755 "$work"
install -m 644 "$1/tools/install-packages.sh" "$1/tools/script.sh" "$1/tools/library.sh" "$work/"
install -d -m 755 "$work/bin"
# What the stand-in runs through sudo, and the installer's TMPDIR: writable by nobody.
install -m 666 /dev/null "$work/ran"
install -d -m 1777 "$work/tmp"
package=countdown-test-no-such-package

# try SUDO: the installer's output and status, with SUDO as the stand-in sudo, which finds the
# file it writes beside its own folder.
try() {
    # shellcheck disable=SC2016  # for the stand-in to expand
    printf '#!/bin/sh\nran="${0%%/bin/sudo}/ran"\n%s\n' "$1" >"$work/bin/sudo"
    chmod 755 "$work/bin/sudo"
    status=0
    said=$(cd "$work" && timeout 60 "${as[@]}" env PATH="$work/bin:$PATH" TMPDIR="$work/tmp" bash "$work/install-packages.sh" "$package" 2>&1) ||
        status=$?
}

# As sudo does for a user without the right to run commands, or who must give a password.
try 'echo "sudo: a password is required" >&2; exit 1'
expected="as root, run: apt-get update && apt-get install $package"
if ((status == 0)) || [[ $said != *"$expected"* || $said == *installing* ]]; then
    fail "with a sudo that asks for a password it exited $status and said:"$'\n'"$said"
fi
echo "with a sudo that asks for a password: $said"

# A sudo that needs no password: what the installer runs through it is noted, not run.
# shellcheck disable=SC2016  # for the stand-in to expand
try '[ "$*" = "-n true" ] || echo "$*" >>"$ran"'
expected="-n env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3 install -y -q --no-install-recommends $package"
if ((status != 0)) || ! grep -qxF -- "$expected" "$work/ran"; then
    fail "with a sudo that needs no password it exited $status, said:"$'\n'"$said"$'\n'"and ran through sudo:"$'\n'"$(cat "$work/ran")"
fi
echo "with a sudo that needs no password, it ran: sudo $expected"
