#!/usr/bin/env bash
# Fails when the executable, stripped of its symbols and the compilers' notes, is larger than
# qa/expected allows on this Debian release and the architecture built for: the linker leaves
# out what nothing can reach of the static C++ library.
# usage: stays_small.sh EXECUTABLE STRIP
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 2 2 -- "$@"
work_folder
stripped=$work/stripped
set_up "$2" --remove-section=.comment -o "$stripped" "$1"
size=$(stat --format=%s "$stripped")
echo "stripped, it is $size bytes"
most=$(qa_expected max-bytes) || broken "qa/expected gives no max-bytes for this machine"
[[ $most != unmeasured ]] || { echo "qa/expected has it unmeasured: it is $size bytes"; exit 0; }
echo "qa/expected allows $most"
((size <= most)) || fail "$size bytes, over $most"
