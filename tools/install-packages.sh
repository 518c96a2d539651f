#!/usr/bin/env bash
# Installs, without their recommendations, whichever of the Debian packages named are missing:
# as root itself, or through sudo where sudo lets this user run it without a password; where it
# can do neither, it stops at once and prints the one command to run as root. It waits its turn
# while another apt or dpkg holds their locks, for ten minutes at the most for each lock (the
# package lists', the download cache's, dpkg's), and tries again, three times at the most and a
# little later each time, where the archive failed it (a download that failed even after apt's
# own tries again).
# usage: bash tools/install-packages.sh PACKAGE...
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 0 - -- "$@"
# apt's messages are read below.
export LC_ALL=C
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
# itself, but not for the package lists' or the download cache's, which are tried again. A
# download that fails is tried again by apt itself (Acquire::Retries), and the whole command
# again where one still failed: apt-get update says so in a warning only, and goes on with the
# lists it had.
script_temp_folder
err=$script_folder/apt-get
apt_get() {
    local fetch_failures=0 locks_free_by=$((SECONDS + 600))
    while :; do
        if "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 \
               -o Acquire::Retries=3 "$@" 2>"$err"; then
            cat "$err" >&2
            grep -q '^W: Failed to fetch' "$err" && ((++fetch_failures <= 3)) || return 0
        else
            cat "$err" >&2
            # dpkg's lock apt-get has waited for already.
            if grep -qE 'Could not get lock /var/(lib/apt/lists|cache/apt/archives)/lock' "$err" &&
               ((SECONDS < locks_free_by)); then
                sleep 5
                continue
            fi
            grep -qE '^E: (Failed to fetch|Unable to fetch)' "$err" && ((++fetch_failures <= 3)) || return 1
        fi
        echo "install-packages: the archive failed apt-get $*; trying again in $((fetch_failures * 10)) s" >&2
        sleep $((fetch_failures * 10))
    done
}
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
