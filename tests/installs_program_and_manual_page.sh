#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs what was installed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix"
# Its first 64 bytes at most, and of those the first three lines: head ends the countdown by
# SIGPIPE, as it should, and only what it wrote matters here; sed reads all of what head
# passes on, so that nothing else stops early. The time limit is for a countdown that writes
# less and goes on.
first=$( (timeout --kill-after=5 60 "$prefix/bin/countdown" || true) | head -c 64 | sed -n '1,3p' | tr '\n' ' ')
[[ $first == "10 9 8 " ]] || { echo "installed program wrote: $first"; exit 1; }
page=$(man --local-file "$prefix/share/man/man1/countdown.1")
grep -q 'countdown - write an endless countdown' <<<"$page" || { echo "man shows no NAME line for it"; exit 1; }
