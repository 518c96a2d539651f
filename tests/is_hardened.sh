#!/usr/bin/env bash
# Fails unless hardening-check finds the executable position-independent, with read-only
# relocations and immediate binding, and readelf finds its stack non-executable; and, for g++,
# the compiler of the README's commands and of the releases, unless every verdict of
# hardening-check is what qa/expected gives for this Debian release and architecture (another
# compiler checks and fortifies other calls).
# usage: is_hardened.sh EXECUTABLE COMPILER_ID
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 2 2 -- "$@"
executable=$1 compiler=$2
command -v hardening-check >/dev/null || broken "needs hardening-check: bash tests/install-requirements"
# hardening-check reads readelf's and objdump's output, which are translated: both in the C locale.
export LC_ALL=C
# It exits 1 for what it finds missing, which qa/hardening.md explains; its report is what counts.
report=$(hardening-check "$executable" | tail -n +2 || true)
[[ -n $report ]] || fail "hardening-check reports nothing of $executable"
echo "$report"
# The first word of what the report says of the protection NAME: yes, no or unknown; - if it
# does not say.
verdict() { sed -n "s/^[- ]*$1: \([a-z]*\).*/\1/p" <<<"$report" | grep . || echo -; }

failed=0
for protection in "Position Independent Executable" "Read-only relocations" "Immediate binding"; do
    [[ $(verdict "$protection") == yes ]] || { echo "MISSING: $protection"; failed=1; }
done
headers=$(readelf --program-headers --wide "$executable")
grep -qE 'GNU_STACK( +[^ ]+){5} +RW ' <<<"$headers" || { echo "MISSING: non-executable stack"; failed=1; }

if [[ $compiler != GNU ]]; then
    echo "built with $compiler, not g++: qa/expected is not compared"
    ((failed == 0)) || fail "a protection is missing, as above"
    exit 0
fi
declare -A names=(
    [pie]="Position Independent Executable" [stack-protected]="Stack protected"
    [fortify]="Fortify Source functions" [relro]="Read-only relocations"
    [bind-now]="Immediate binding" [stack-clash]="Stack clash protection"
    [cfi]="Control flow integrity" [branch]="Branch Protection"
)
for column in "${!names[@]}"; do
    expected=$(qa_expected "$column") || broken "qa/expected lacks $column for this machine"
    reported=$(verdict "${names[$column]}")
    if [[ $expected == unmeasured ]]; then
        echo "${names[$column]}: hardening-check says $reported; qa/expected has it unmeasured"
        continue
    fi
    [[ $reported == "$expected" ]] ||
        { echo "${names[$column]}: hardening-check says $reported, qa/expected $expected"; failed=1; }
done
# Nothing reported that qa/expected does not know of.
unknown=$(grep -vF -f <(printf '%s:\n' "${names[@]}") <<<"$report" || true)
[[ -z $unknown ]] || { echo "not in qa/expected: $unknown"; failed=1; }
((failed == 0)) || fail "what hardening-check or readelf found differs from qa/expected, as above"
