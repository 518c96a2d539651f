#!/usr/bin/env bash
# Fails unless the executable is built as distributions harden theirs.
# usage: is_hardened.sh EXECUTABLE COMPILE_COMMANDS_JSON
set -euo pipefail
executable=$1 commands=$2
failed=0
check() {  # check WHAT COMMAND...
    if "${@:2}" >/dev/null; then echo "ok: $1"; else echo "MISSING: $1"; failed=1; fi
}
header=$(readelf --file-header "$executable")
segments=$(readelf --program-headers --wide "$executable")
dynamic=$(readelf --dynamic --wide "$executable")

check "position-independent" grep -q 'Type: *DYN' <<<"$header"
check "position-independent (PIE flag)" grep -qE 'FLAGS_1.*\<PIE\>' <<<"$dynamic"
check "read-only relocations (RELRO)" grep -q 'GNU_RELRO' <<<"$segments"
check "immediate binding" grep -qE '\(FLAGS\).*\<BIND_NOW\>|FLAGS_1.*\<NOW\>' <<<"$dynamic"
check "non-executable stack" grep -qE 'GNU_STACK( +[^ ]+){5} +RW ' <<<"$segments"

# The executable cannot show these two: its one function with a stack canary never returns,
# so no check is ever compiled in, and main.cpp calls nothing that fortification replaces.
# So look at how main.cpp is compiled.
command=$(grep -E '"command": .*main\.cpp' "$commands" | grep -v 'main=countdownMain')
check "stack protector" grep -q -- '-fstack-protector-strong' <<<"$command"
check "fortified sources" grep -qE -- '-D_FORTIFY_SOURCE=[23]\>' <<<"$command"
exit $failed
