#!/usr/bin/env bash
# Fails when the executable, stripped of its symbols and the compilers' notes, is over 700,000
# bytes: the linker leaves out what nothing can reach of the static C++ library, and some 540 to
# 620 KB remain, by release, against nearly 1 MB with all of it.
# usage: stays_small.sh EXECUTABLE
set -euo pipefail
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip --remove-section=.comment -o "$stripped" "$1"
size=$(stat --format=%s "$stripped")
echo "stripped, it is $size bytes"
((size <= 700000)) || { echo "over 700000 bytes"; exit 1; }
