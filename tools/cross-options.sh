#!/usr/bin/env bash
# Prints, a line each, the CMake options that build for the Debian architecture named with
# Debian's cross compiler for it (crossbuild-essential-ARCH).
# usage: cross-options.sh ARCH
set -euo pipefail
query() { LC_ALL=C dpkg-architecture --host-arch "$1" --query "$2" 2>/dev/null; }
echo -DCMAKE_SYSTEM_NAME=Linux
echo "-DCMAKE_SYSTEM_PROCESSOR=$(query "$1" DEB_HOST_GNU_CPU)"
echo "-DCMAKE_CXX_COMPILER=$(query "$1" DEB_HOST_GNU_TYPE)-g++"
