#!/usr/bin/env bash
# Builds the program twice, from sources and into build folders at different paths, and
# fails unless the two executables are the same byte for byte.
set -euo pipefail
source=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tree in "$work/one" "$work/a-second-and-longer-path"; do
    bash "$here/copy_source.sh" "$source" "$tree/src"
    cmake -S "$tree/src" -B "$tree/build" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tree/build" --target countdown >/dev/null
done
cmp "$work/one/build/countdown" "$work/a-second-and-longer-path/build/countdown"
echo "identical: $(sha256sum <"$work/one/build/countdown")"
