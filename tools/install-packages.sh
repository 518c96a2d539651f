#!/usr/bin/env bash
# Installs, without their recommendations, whichever of the Debian packages named are missing:
# as root itself, or through sudo where sudo lets this user run it without a password; where it
# can do neither, it stops at once and prints the one command to run as root. It waits its turn
# while another apt or dpkg holds their locks, for ten minutes at the most.
# usage: bash tools/install-packages.sh PACKAGE...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 0 - -- "$@"
missing=()
for package in "$@"; do
    status=$(dpkg-query --show --showformat='${Status}' "$package" 2>/dev/null) || true
    # A package whose triggers have yet to run is installed all the same.
    [[ $status =~ ^install\ ok\ (installed|triggers-pending|triggers-awaited)$ ]] || missing+=("$package")
done
((${#missing[@]})) || exit 0
if ((EUID == 0)); then
    as_root=()
# -n: sudo fails at once where it would ask for a password, rather than wait for one.
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    echo "missing: ${missing[*]}; as root, run: apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "installing: ${missing[*]}"

# apt-get ARG...: apt-get as root, once the locks are free. Installing waits for dpkg's lock
# itself, but not for the package lists' or the download cache's, which are tried again.
script_temp_folder
err=$script_folder/apt-get
apt_get() {
    local try
    for ((try = 1; ; try++)); do
        if "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err"; then
            cat "$err" >&2
            return 0
        fi
        cat "$err" >&2
        grep -qF 'Could not get lock' "$err" && ((try < 120)) || return 1
        sleep 5
    done
}
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
