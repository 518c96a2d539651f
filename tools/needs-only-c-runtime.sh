#!/usr/bin/env bash
# Fails when the executable needs a shared library at start-up that is not part of the C
# runtime (the C library, its maths library and the dynamic loader that the executable names),
# such as the C++ standard library or the compiler's support library.
# usage: bash tools/needs-only-c-runtime.sh EXECUTABLE
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 1 -- "$@"
# readelf translates its headings: read in the C locale, whatever the caller's.
export LC_ALL=C
headers=$(readelf --program-headers "$1")
dynamic=$(readelf --dynamic "$1")
loader=$(sed -n 's|.*Requesting program interpreter: \(.*\)\]$|\1|p' <<<"$headers")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
[[ -n $needed ]] || { echo "readelf finds no NEEDED entry in $1"; exit 1; }
echo "needs: ${needed//$'\n'/ }"
[[ -n $loader ]] || { echo "readelf finds no program interpreter in $1"; exit 1; }
others=$(grep -vxF -e libc.so.6 -e libm.so.6 -e "${loader##*/}" <<<"$needed" || true)
[[ -z $others ]] || { echo "not part of the C runtime: ${others//$'\n'/ }, the loader being ${loader##*/}"; exit 1; }
