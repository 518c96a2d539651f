#!/usr/bin/env bash
# Builds the program twice for each build type that makes a release or carries debugging
# information, from copies of the sources at different paths, once with the build folder beside
# the sources and once inside them as the README has it, and fails unless the two executables
# are the same byte for byte.
set -euo pipefail
source=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one=$work/one two=$work/a-second-and-longer-path
bash "$here/lib/copy_source.sh" "$source" "$one/src"
bash "$here/lib/copy_source.sh" "$source" "$two/src"
build() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE="$3" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$2" --target countdown >/dev/null
}
for type in Release RelWithDebInfo; do
    build "$one/src" "$one/build-$type" $type
    build "$two/src" "$two/src/build-$type" $type
    cmp "$one/build-$type/countdown" "$two/src/build-$type/countdown"
    echo "$type identical: $(sha256sum <"$one/build-$type/countdown")"
done
