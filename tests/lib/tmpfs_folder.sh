#!/usr/bin/env bash
# Makes a new folder on tmpfs, whose directories list their entries in another order than
# ext4's, and prints its path; where no tmpfs can be had, says so and makes it in the usual place.
# usage: tmpfs_folder.sh
set -euo pipefail
# shellcheck source=../../tools/library.sh
source "$(dirname "$0")/../../tools/library.sh"
script_args 0 0 -- "$@"
if [[ -d /dev/shm && -w /dev/shm && $(stat --file-system --format=%T /dev/shm) == tmpfs ]]; then
    mktemp -d /dev/shm/countdown-XXXXXX
else
    echo "no tmpfs at /dev/shm: the second build is on the same kind of file system" >&2
    mktemp -d
fi
