#!/usr/bin/env bash
# Prints what qa/expected says of COLUMN for the Debian release and architecture named, by
# default this machine's release and the architecture that DEB_HOST_ARCH names (or else this
# machine's), or fails naming what it lacks or gives more than once. A value may be
# "unmeasured", for a line added before its figures were measured: the tests that read it
# then print what they measure and do not fail on it.
# usage: bash tools/expected.sh COLUMN [CODENAME ARCH]
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 3 -- "$@"
(($# != 2)) || script_usage_error "give a release and an architecture both, or neither"
export LC_ALL=C
table=$(dirname "$0")/../qa/expected
codename=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
arch=${3:-${DEB_HOST_ARCH:-$(dpkg --print-architecture)}}
value=$(awk -v codename="$codename" -v arch="$arch" -v column="$1" '
    /^# release / { for (i = 2; i <= NF; i++) if ($i == column) field = i - 1 }
    !/^#/ && $1 == codename && $2 == arch && field { print $field }' "$table")
[[ -n $value ]] || { echo "qa/expected gives no $1 for ${codename:-this release} on $arch" >&2; exit 1; }
[[ $value != *$'\n'* ]] || { echo "qa/expected gives $1 for $codename on $arch more than once" >&2; exit 1; }
echo "$value"
