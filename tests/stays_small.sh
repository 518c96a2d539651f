#!/usr/bin/env bash
# Fails when the executable, stripped of its symbols and the compilers' notes, is larger than
# qa/expected allows on this Debian release and the architecture built for: the linker leaves
# out what nothing can reach of the static C++ library.
# usage: stays_small.sh EXECUTABLE STRIP
set -euo pipefail
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
"$2" --remove-section=.comment -o "$stripped" "$1"
size=$(stat --format=%s "$stripped")
echo "stripped, it is $size bytes"
most=$(bash "$(dirname "$0")/lib/expected.sh" max-bytes)
[[ $most != unmeasured ]] || { echo "qa/expected has it unmeasured: it is $size bytes"; exit 0; }
echo "qa/expected allows $most"
((size <= most)) || { echo "over $most bytes"; exit 1; }
