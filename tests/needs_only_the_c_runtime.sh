#!/usr/bin/env bash
# Fails when the executable needs a shared library at start-up that is not part of the C runtime,
# such as the C++ standard library or the compiler's support library.
set -euo pipefail
needed=$(readelf --dynamic "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "needs:" $needed
others=$(grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' <<<"$needed" || true)
if [[ -n $others ]]; then
    echo "not part of the C runtime:" $others
    exit 1
fi
