#!/usr/bin/env bash
# Prints the version and the release date of the newest entry in NEWS, from its first line, as
# "VERSION YYYY-MM-DD"; for an entry of a release still to come, "VERSION unreleased".
#   countdown VERSION (YYYY-MM-DD)   a release: prints "VERSION YYYY-MM-DD"
#   countdown VERSION (unreleased)   one still to come: prints "VERSION unreleased", which
#                                    builds but is not released (release/make refuses it)
# Any other first line fails, saying what it must be. NEWS is where the version and the release
# day are set: CMake, the manual page and the release's scripts take them from here, and
# debian/changelog's latest entry, written for the release, repeats them for the Debian package
# (a Debian revision of that version, dated that day or later), as release/make checks.
# usage: bash release/version.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
news=$1/NEWS
line=$(head -n 1 "$news")
if ! [[ $line =~ ^countdown\ ([0-9]+\.[0-9]+\.[0-9]+)\ \(([0-9]{4}-[0-9]{2}-[0-9]{2}|unreleased)\)$ ]]; then
    echo "$news: the first line must read 'countdown VERSION (YYYY-MM-DD)', or for a release still" \
        "to come 'countdown VERSION (unreleased)', not '$line'" >&2
    exit 1
fi
echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
