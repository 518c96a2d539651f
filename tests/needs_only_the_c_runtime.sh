#!/usr/bin/env bash
# Fails when the executable needs a shared library at start-up that is not part of the C
# runtime (the C library, its maths library and the dynamic loader that the executable names),
# such as the C++ standard library or the compiler's support library.
# usage: needs_only_the_c_runtime.sh EXECUTABLE
set -euo pipefail
loader=$(readelf --program-headers "$1" | sed -n 's|.*Requesting program interpreter: \(.*\)\]$|\1|p')
needed=$(readelf --dynamic "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "needs: ${needed//$'\n'/ }"
others=$(grep -vxF -e libc.so.6 -e libm.so.6 -e "${loader##*/}" <<<"$needed" || true)
if [[ -z $loader || -n $others ]]; then
    echo "not part of the C runtime: ${others//$'\n'/ }${loader:+, the loader being ${loader##*/}}"
    exit 1
fi
