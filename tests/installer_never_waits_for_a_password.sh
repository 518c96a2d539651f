#!/usr/bin/env bash
# tools/install-packages.sh as a user who is not root, with a stand-in sudo first on PATH: where
# sudo would ask for a password, it must stop at once, having installed nothing, and name the
# command to run as root; where sudo needs none, it must install through it. As root, the
# script runs as nobody.
# usage: installer_never_waits_for_a_password.sh SOURCE_DIR
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$1/tools/install-packages.sh" "$work/"
mkdir "$work/bin"
# What the stand-in runs through sudo, writable by nobody.
touch "$work/ran"
chmod 666 "$work/ran"
package=countdown-test-no-such-package

# try SUDO: the installer's output and status, with SUDO as the stand-in sudo.
try() {
    printf '#!/bin/sh\n%s\n' "$1" >"$work/bin/sudo"
    chmod 755 "$work/bin/sudo"
    local as=()
    ((EUID != 0)) || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    status=0
    said=$(timeout 60 "${as[@]}" env PATH="$work/bin:$PATH" bash "$work/install-packages.sh" "$package" 2>&1) ||
        status=$?
}

# As sudo does for a user without the right to run commands, or who must give a password.
try 'echo "sudo: a password is required" >&2; exit 1'
expected="as root, run: apt-get update && apt-get install $package"
if ((status == 0)) || [[ $said != *"$expected"* || $said == *installing* ]]; then
    echo "with a sudo that asks for a password it exited $status and said:"; echo "$said"; exit 1
fi
echo "with a sudo that asks for a password: $said"

# A sudo that needs no password: what the installer runs through it is noted, not run.
try "[ \"\$*\" = '-n true' ] || echo \"\$*\" >>$work/ran"
expected="-n env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3 install -y -q --no-install-recommends $package"
if ((status != 0)) || ! grep -qxF -- "$expected" "$work/ran"; then
    echo "with a sudo that needs no password it exited $status, said:"; echo "$said"
    echo "and ran through sudo:"; cat "$work/ran"; exit 1
fi
echo "with a sudo that needs no password, it ran: sudo $expected"
