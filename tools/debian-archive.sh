#!/usr/bin/env bash
# Prints the address of the Debian archive that apt here takes this machine's release from.
# usage: bash tools/debian-archive.sh
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 0 0 -- "$@"
this=$(. /etc/os-release && echo "$VERSION_CODENAME")
# Every source that apt's configuration names (APT_CONFIG's, where that is set), whether or not
# its lists were ever downloaded. awk reads to the end, so that apt-get is never cut short. The
# fields are apt's, not the shell's.
# shellcheck disable=SC2016
archive=$(LC_ALL=C apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(IDENTIFIER)' |
          awk -v release="$this" '$2 == release && $3 == "Packages" && !found { found = $1 } END { print found }')
[[ -n $archive ]] ||
    { echo "apt here (${APT_CONFIG:-/etc/apt}) names no Debian archive for $this in its sources" >&2; exit 1; }
echo "${archive%/}"
