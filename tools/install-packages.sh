#!/usr/bin/env bash
# Installs, without their recommendations, whichever of the Debian packages named are missing:
# as root itself, or through sudo; where it can do neither, it stops at once and prints the
# one command to run. Installing waits for any other apt or dpkg to finish, though refreshing
# the package lists does not.
# usage: install-packages.sh PACKAGE...
set -euo pipefail
missing=()
for package in "$@"; do
    # A package whose triggers have yet to run is installed all the same.
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null |
        grep -qxE 'install ok (installed|triggers-pending|triggers-awaited)' || missing+=("$package")
done
((${#missing[@]})) || exit 0
if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "missing: ${missing[*]}; as root, run: apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${wait_for_lock[@]}" update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" install -y -q \
    --no-install-recommends "${missing[@]}"
