#!/usr/bin/env bash
# Fails unless the executable, built to link the C++ runtime as a distribution does, needs the
# shared C++ standard library at start-up rather than carrying its own copy.
# usage: links-shared-cxx-runtime.sh EXECUTABLE
set -euo pipefail
usage() { echo "usage: links-shared-cxx-runtime.sh EXECUTABLE"; }
[[ ${1:-} != --help ]] || { usage; exit 0; }
[[ $# == 1 && $1 != -* ]] || { usage >&2; exit 2; }
export LC_ALL=C
dynamic=$(readelf --dynamic "$1")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
[[ -n $needed ]] || { echo "readelf finds no NEEDED entry in $1"; exit 1; }
echo "needs: ${needed//$'\n'/ }"
grep -qx 'libstdc++\.so\.[0-9]*' <<<"$needed" || { echo "it does not link the shared C++ library"; exit 1; }
