#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs what was installed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix"
# head ends the countdown by SIGPIPE, as it should; only what it wrote matters here.
first=$( ("$prefix/bin/countdown" || true) | head -n 3 | tr '\n' ' ')
[[ $first == "10 9 8 " ]] || { echo "installed program wrote: $first"; exit 1; }
man --local-file "$prefix/share/man/man1/countdown.1" | grep -q 'countdown - write an endless countdown'
