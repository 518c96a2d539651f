#!/usr/bin/env bash
# Fails unless the executable, built to link the C++ runtime as a distribution does, needs the
# shared C++ standard library at start-up rather than carrying its own copy.
# usage: bash tools/links-shared-cxx-runtime.sh EXECUTABLE
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 1 -- "$@"
export LC_ALL=C
dynamic=$(readelf --dynamic "$1")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
[[ -n $needed ]] || { echo "readelf finds no NEEDED entry in $1"; exit 1; }
echo "needs: ${needed//$'\n'/ }"
grep -qx 'libstdc++\.so\.[0-9]*' <<<"$needed" || { echo "it does not link the shared C++ library"; exit 1; }
