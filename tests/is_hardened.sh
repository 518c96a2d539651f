#!/usr/bin/env bash
# Fails unless hardening-check finds the executable position-independent, with read-only
# relocations and immediate binding, and readelf finds its stack non-executable; and unless
# every line of hardening-check's report stands in the README's list with the same verdict. That
# list is for g++, the compiler of the README's commands and of the releases: another compiler
# checks and fortifies other calls.
# usage: is_hardened.sh EXECUTABLE README COMPILER_ID
set -euo pipefail
executable=$1 readme=$2 compiler=$3
command -v hardening-check >/dev/null || { echo "needs hardening-check, from devscripts"; exit 1; }
# It exits 1 for what it finds missing, which the README explains; its report is what counts.
report=$(hardening-check "$executable" | tail -n +2 || true)
echo "$report"
# The first word of what REPORT says of the protection NAME: yes, no or unknown.
verdict() { sed -n "s/^[- ]*$1: \([a-z]*\).*/\1/p" <<<"$2"; }

failed=0
for protection in "Position Independent Executable" "Read-only relocations" "Immediate binding"; do
    [[ $(verdict "$protection" "$report") == yes ]] || { echo "MISSING: $protection"; failed=1; }
done
readelf --program-headers --wide "$executable" | grep -qE 'GNU_STACK( +[^ ]+){5} +RW ' ||
    { echo "MISSING: non-executable stack"; failed=1; }

if [[ $compiler != GNU ]]; then
    echo "built with $compiler, not g++: the README's list is not compared"
    exit $failed
fi

# The README's list after its marker, an item a line however it is wrapped.
listed=$(awk '/^<!-- hardening-check/ { found = 1; next }
              found && /^$/ { exit }
              found && /^- / { if (item != "") print item; item = $0; next }
              found { sub(/^ +/, " "); item = item $0 }
              END { if (item != "") print item }' "$readme")
[[ -n $listed ]] || { echo "$readme has no list after '<!-- hardening-check'"; exit 1; }
# Debian's testing release has no version number yet.
release=$(. /etc/os-release && echo "${VERSION_ID:-testing}")
# What the README says of NAME on this release. Its verdict, up to the first full stop, is one
# word for every release or clauses such as "no on Debian 11 and 12; yes on Debian 13 and testing".
readme_says() {
    local line clauses clause word releases
    line=$(grep -E "^- $1: " <<<"$listed" || true)
    line=${line#*: }
    IFS=';' read -ra clauses <<<"${line%%.*}"
    for clause in "${clauses[@]}"; do
        read -r word releases <<<"$clause"
        if [[ $releases != "on Debian "* || " ${releases//,/ } " == *" $release "* ]]; then
            echo "$word"
            return
        fi
    done
}
while IFS=: read -r name _; do
    name=${name# }
    said=$(readme_says "$name")
    reported=$(verdict "$name" "$report")
    [[ $said == "$reported" ]] ||
        { echo "$name: hardening-check says ${reported:-nothing}, $readme ${said:-nothing}"; failed=1; }
done <<<"$report"
exit $failed
