#!/usr/bin/env bash
# Prints what qa/expected says of COLUMN for this machine's Debian release and the
# architecture that DEB_HOST_ARCH names (by default this machine's), or fails naming what it
# lacks.
# usage: expected.sh COLUMN
set -euo pipefail
table=$(dirname "$0")/../../qa/expected
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
arch=${DEB_HOST_ARCH:-$(dpkg --print-architecture)}
value=$(awk -v release="$release" -v arch="$arch" -v column="$1" '
    /^# release / { for (i = 2; i <= NF; i++) if ($i == column) field = i - 1 }
    !/^#/ && $1 == release && $2 == arch && field { print $field }' "$table")
[[ -n $value ]] || { echo "qa/expected gives no $1 for ${release:-this release} on $arch" >&2; exit 1; }
echo "$value"
