#!/usr/bin/env bash
# Prints, a line each, the CMake options that build for the Debian architecture named with
# Debian's cross compiler for it (crossbuild-essential-ARCH).
# usage: bash tools/cross-options.sh ARCH
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 1 -- "$@"
query() { LC_ALL=C dpkg-architecture --host-arch "$1" --query "$2" 2>/dev/null; }
# Asked first, so that an architecture dpkg does not know stops here.
if ! cpu=$(query "$1" DEB_HOST_GNU_CPU) || ! gnu_type=$(query "$1" DEB_HOST_GNU_TYPE); then
    echo "cross-options: dpkg-architecture knows no Debian architecture $1" >&2
    exit 1
fi
echo -DCMAKE_SYSTEM_NAME=Linux
echo "-DCMAKE_SYSTEM_PROCESSOR=$cpu"
echo "-DCMAKE_CXX_COMPILER=$gnu_type-g++"
