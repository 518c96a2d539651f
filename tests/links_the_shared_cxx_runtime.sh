#!/usr/bin/env bash
# Fails unless the executable, built to link the C++ runtime as a distribution does, needs the
# shared C++ standard library at start-up rather than carrying its own copy.
# usage: links_the_shared_cxx_runtime.sh EXECUTABLE
set -euo pipefail
needed=$(readelf --dynamic "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "needs: ${needed//$'\n'/ }"
grep -qx 'libstdc++\.so\.[0-9]*' <<<"$needed" || { echo "it does not link the shared C++ library"; exit 1; }
