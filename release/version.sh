#!/usr/bin/env bash
# Prints the version and the release date of the newest entry in NEWS, its first line, which
# reads "countdown VERSION (YYYY-MM-DD)": the one place where they are written.
# usage: version.sh SOURCE_DIR
set -euo pipefail
news=$1/NEWS
line=$(head -n 1 "$news")
if ! [[ $line =~ ^countdown\ ([0-9]+\.[0-9]+\.[0-9]+)\ \(([0-9]{4}-[0-9]{2}-[0-9]{2})\)$ ]]; then
    echo "$news: the first line must read 'countdown VERSION (YYYY-MM-DD)', not '$line'" >&2
    exit 1
fi
echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
