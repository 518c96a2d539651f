#!/usr/bin/env bash
# Copies the source tree into a new folder, leaving out .git and the build folders.
# usage: copy_source.sh SOURCE DESTINATION
set -euo pipefail
# shellcheck source=../../tools/library.sh
source "$(dirname "$0")/../../tools/library.sh"
script_args 2 2 -- "$@"
mkdir -p "$2"
tar -C "$1" --exclude=./.git --exclude='./build*' -c . | tar -C "$2" -x
