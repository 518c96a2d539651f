#!/usr/bin/env bash
# Builds the program twice for each build type that makes a release or carries debugging
# information (Release, RelWithDebInfo, and None with dpkg-buildflags' flags as the Debian
# package builds it), from copies of the sources at different paths, once with the build folder
# beside the sources and once inside them as the README has it, and fails unless the two
# executables are the same byte for byte.
# usage: builds_reproducibly.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$1
work_folder
one=$work/one two=$work/a-second-and-longer-path
set_up bash "$lib/copy_source.sh" "$source" "$one/src"
set_up bash "$lib/copy_source.sh" "$source" "$two/src"
# build SOURCE BUILD TYPE
build() {
    local flags=()
    if [[ $3 == None ]]; then
        # As debhelper hands them to CMake, taken in the sources' folder, whose path they map.
        flags=("CXXFLAGS=$(cd "$1" && dpkg-buildflags --get CXXFLAGS) $(cd "$1" && dpkg-buildflags --get CPPFLAGS)"
               "LDFLAGS=$(cd "$1" && dpkg-buildflags --get LDFLAGS)")
    fi
    env "${flags[@]}" cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE="$3" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$2" --target countdown >/dev/null
}
for type in Release RelWithDebInfo None; do
    build "$one/src" "$one/build-$type" $type
    build "$two/src" "$two/src/build-$type" $type
    cmp "$one/build-$type/countdown" "$two/src/build-$type/countdown" ||
        fail "the $type builds at two paths differ"
    echo "$type identical: $(sha256sum <"$one/build-$type/countdown")"
done
