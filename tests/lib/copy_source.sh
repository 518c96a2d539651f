#!/usr/bin/env bash
# Copies the source tree into a new folder, leaving out .git and the build folders.
# usage: copy_source.sh SOURCE DESTINATION
set -euo pipefail
[[ ${1:-} != --help ]] || { echo "usage: copy_source.sh SOURCE DESTINATION"; exit 0; }
[[ $# == 2 && ${1:-} != -* ]] || { echo "usage: copy_source.sh SOURCE DESTINATION" >&2; exit 2; }
mkdir -p "$2"
tar -C "$1" --exclude=./.git --exclude='./build*' -c . | tar -C "$2" -x
