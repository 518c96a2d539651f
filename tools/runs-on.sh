#!/usr/bin/env bash
# Fails unless it runs on the Debian release CODENAME, as /etc/os-release's VERSION_CODENAME
# names it, and, where ARCH is given, on the Debian architecture ARCH, as dpkg gives it: run
# first by each pass inside a chroot, with the release and architecture that the pass was given
# on its command line, so that a pass that made its chroot of another release, or ran on this
# machine instead, fails saying what it was asked for and what it found. An os-release without
# a codename fails too: nothing then says which release this is.
# usage: bash tools/runs-on.sh CODENAME [ARCH]
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 2 -- "$@"
codename=$1 arch=${2:-}
[[ -n $codename ]] || script_usage_error "an empty codename"
export LC_ALL=C

# Read, not sourced: the file is data, and whatever it sets stays out of this script.
found=
if [[ -r /etc/os-release ]]; then
    found=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tail -n 1)
    found=${found#[\"\']} found=${found%[\"\']}
fi
if [[ -z $found ]]; then
    echo "runs-on: asked for Debian $codename, but /etc/os-release names no release" \
        "(no VERSION_CODENAME)" >&2
    exit 1
fi
if [[ $found != "$codename" ]]; then
    echo "runs-on: asked for Debian $codename, but this is Debian $found (/etc/os-release)" >&2
    exit 1
fi
if [[ -n $arch ]]; then
    machine=$(dpkg --print-architecture 2>/dev/null) || machine=
    if [[ $machine != "$arch" ]]; then
        echo "runs-on: asked for Debian $codename on $arch, but dpkg's architecture is" \
            "${machine:-none (dpkg --print-architecture failed)}" >&2
        exit 1
    fi
fi
echo "runs on Debian $codename${arch:+ for $arch}, as asked"
