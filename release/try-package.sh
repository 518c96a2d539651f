#!/usr/bin/env bash
# The release's Debian packages on this machine's Debian release and architecture: lintian must
# find nothing in them but the tags that qa/lintian-allowed allows here; apt must install the
# .deb; its autopkgtests must pass against what was installed; and purging it must leave none
# of its files behind. It purges the package on every way out, and refuses where countdown is
# installed already. Needs root, lintian, autopkgtest and dpkg-dev.
# usage: try-package.sh RELEASE_DIR
set -euo pipefail
release=$(realpath "$1")
arch=$(dpkg --print-architecture)
changes=$(echo "$release"/countdown_*_"$arch".changes)
deb=$(echo "$release"/countdown_*_"$arch".deb)
dsc=$(echo "$release"/countdown_*.dsc)
this="$(. /etc/os-release && echo "$PRETTY_NAME") ($arch)"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

allowed=$(awk -v release="$codename" '!/^#/ && ($1 == "*" || $1 == release) { print $2 }' \
              "$(dirname "$0")/../qa/lintian-allowed")
tags=$(lintian --quiet --pedantic -I -E --display-experimental "$changes" |
       grep -vE "^[WIPX]: countdown source: ($(paste -s -d '|' <<<"$allowed"))( |$)" || true)
[[ -z $tags ]] || { echo "lintian on $this:"; echo "$tags"; exit 1; }

# countdown is installed here only for this check: not where it was installed already.
status=$(dpkg-query --show --showformat='${Status}' countdown 2>/dev/null) || true
[[ -z $status || $status == 'unknown ok not-installed' ]] ||
    { echo "countdown is installed here already ($status): purge it first, or try the package elsewhere"; exit 1; }
# apt, here and under autopkgtest, waits for another apt or dpkg to let go of dpkg's lock.
apt_config=$(mktemp)
echo 'DPkg::Lock::Timeout "600";' >"$apt_config"
export APT_CONFIG=$apt_config DEBIAN_FRONTEND=noninteractive
purge() { apt-get purge -y -q countdown >/dev/null; }
# On every way out, the package goes again, whatever failed.
trap 'purge || true; rm -f "$apt_config"' EXIT
trap 'exit 1' HUP INT TERM
apt-get install -y -q "$deb" >/dev/null
files=$(dpkg-query --listfiles countdown)
# The tests of the source package, run against the package as installed.
autopkgtest --no-built-binaries "$dsc" -- null
purge
status=$(dpkg-query --show --showformat='${Status}' countdown 2>/dev/null) || true
if [[ -n $status && $status != 'unknown ok not-installed' ]]; then
    echo "purged, but dpkg still knows countdown:"; dpkg-query --show countdown; exit 1
fi
left=$(while read -r file; do if [[ -f $file || -L $file ]]; then echo "$file"; fi; done <<<"$files")
[[ -z $left ]] || { echo "purging left:"; echo "$left"; exit 1; }
echo "lintian-clean, installed, passed its autopkgtest and purged without a trace on $this"
