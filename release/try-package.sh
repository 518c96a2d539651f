#!/usr/bin/env bash
# The release's Debian packages on this machine's Debian release and architecture: lintian must
# find nothing in them but the tags that qa/lintian-allowed allows here; apt must install the
# .deb; its autopkgtests must pass against what was installed; and purging it must leave none
# of its files behind. Needs root, lintian, autopkgtest and dpkg-dev.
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

DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
files=$(dpkg-query --listfiles countdown)
# The tests of the source package, run against the package as installed.
autopkgtest --no-built-binaries "$dsc" -- null
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q countdown >/dev/null
if dpkg-query --show --showformat='${Status}\n' countdown 2>/dev/null | grep -qv '^unknown ok not-installed$'; then
    echo "purged, but dpkg still knows countdown:"; dpkg-query --show countdown; exit 1
fi
left=$(while read -r file; do if [[ -f $file || -L $file ]]; then echo "$file"; fi; done <<<"$files")
[[ -z $left ]] || { echo "purging left:"; echo "$left"; exit 1; }
echo "lintian-clean, installed, passed its autopkgtest and purged without a trace on $this"
