#!/usr/bin/env bash
# Checks the files of QA_DIR (the tree's qa/) as far as they can be checked without the archive
# or CI's jobs, and fails naming each fault by its file and line: qa/debian-releases, a line
# each: a codename, then its number or "testing", each codename once; qa/expected, its heading
# "# release arch max-bytes ..." and then, once for each release and architecture, a line of as
# many columns: the bytes a number or "unmeasured", each verdict yes, no, unknown, - or
# unmeasured; qa/lintian-allowed, as .ci/check-lintian-findings.sh reads it, each release "*" or one
# that qa/debian-releases names; qa/glibc-floor, one glibc version; qa/architectures, a line for
# each architecture, once: its name, how it runs, its qemu CPU, released yes or no, and its
# releases, "*" or codenames that qa/debian-releases names, comma-separated, each once (whether
# the archive has it there is CI's plan's to check). "#" begins a comment line,
# and a line of spaces is no empty line, since the scripts that read these files would take it
# for one more. It notes, and does not fail on, qa/expected's unmeasured figures, and each
# supported release that qa/lintian-allowed has no line of its own for: there the tags of its
# "*" lines are all that lintian may find, and any other fails that release's pass, which
# names it. Whether qa/expected has a line for each suite that a job runs is CI's plan's to
# check (.ci/run), which knows the jobs.
# usage: bash .ci/check-qa.sh QA_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
export LC_ALL=C
here=$(dirname "$0")
qa=${1%/}
[[ -d $qa ]] || { echo "no qa folder: $qa" >&2; exit 1; }
faults=()
for file in debian-releases expected lintian-allowed glibc-floor architectures; do
    [[ -f $qa/$file && -r $qa/$file ]] || faults+=("$qa/$file: no such file to read")
done
if ((${#faults[@]})); then printf '%s\n' "${faults[@]}" >&2; exit 1; fi
# Each line that a check of a file prints is a fault, named by its file and line; a check that
# fails itself ends this script.
found() { [[ -z $said ]] || mapfile -t -O "${#faults[@]}" faults <<<"$said"; }

said=$(awk -v file="$qa/debian-releases" '
    /^#/ || $0 == "" { next }
    { at = file ":" FNR ": "; count++ }
    $0 !~ /^[a-z][a-z0-9]* +[^ ]+ *$/ { print at "not a codename and its number or \"testing\": " $0; next }
    $2 !~ /^([0-9]+|testing)$/ { print at "the number of " $1 " is neither a number nor \"testing\": " $2 }
    $1 in first { print at $1 " again, first at line " first[$1]; next }
    { first[$1] = FNR }
    END { if (!count) print file ": names no release" }' "$qa/debian-releases")
found
releases=$(awk '/^[a-z]/ { print $1 }' "$qa/debian-releases")

said=$(awk -v file="$qa/expected" '
    /^# release +arch +max-bytes( |$)/ {
        if (columns) print file ":" FNR ": a second heading line"
        columns = NF - 1
        next
    }
    /^#/ || $0 == "" { next }
    { at = file ":" FNR ": "; key = $1 " " $2 }
    !columns { if (!early++) print at "comes before the heading line"; next }
    { lines++ }
    key in first { print at key " again, first at line " first[key]; next }
    { first[key] = FNR }
    NF != columns { print at NF " columns, where the heading has " columns ": " $0; next }
    $3 != "unmeasured" && $3 !~ /^[0-9]+$/ { print at "max-bytes is neither a number of bytes nor unmeasured: " $3 }
    {
        for (i = 4; i <= NF; i++)
            if ($i !~ /^(yes|no|unknown|-|unmeasured)$/) {
                print at "the verdict " $i " is none of yes, no, unknown, - or unmeasured"
                break
            }
    }
    END {
        if (!columns) print file ": no heading line \"# release arch max-bytes ...\""
        else if (!lines) print file ": names no release and architecture"
    }' "$qa/expected")
found

# The lines' form, as the release's check reads them; then their releases.
if ! said=$(bash "$here/check-lintian-findings.sh" "$qa/lintian-allowed" 2>&1); then
    mapfile -t -O "${#faults[@]}" faults <<<"${said:-.ci/check-lintian-findings.sh failed on $qa/lintian-allowed}"
fi
said=$(awk -v file="$qa/lintian-allowed" -v releases="${releases//$'\n'/ }" '
    BEGIN { n = split(releases, list, " "); for (i = 1; i <= n; i++) supported[list[i]] = 1 }
    !/^#/ && NF == 2 && $1 != "*" && !($1 in supported) {
        print file ":" FNR ": " $1 " is no release that qa/debian-releases names"
    }' "$qa/lintian-allowed")
found

said=$(awk -v file="$qa/glibc-floor" '
    /^#/ || $0 == "" { next }
    count++ { print file ":" FNR ": a second version, after line " first; next }
    { first = FNR }
    $0 !~ /^[0-9]+\.[0-9]+$/ { print file ":" FNR ": not a glibc version, such as 2.17: " $0 }
    END { if (!count) print file ": names no glibc version" }' "$qa/glibc-floor")
found

said=$(awk -v file="$qa/architectures" -v releases="${releases//$'\n'/ }" '
    BEGIN { n = split(releases, list, " "); for (i = 1; i <= n; i++) supported[list[i]] = 1 }
    /^#/ || $0 == "" { next }
    { at = file ":" FNR ": "; count++ }
    $0 !~ /^[a-z][a-z0-9]* +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ *$/ {
        print at "not an architecture, how it runs, its qemu CPU, released and its releases: " $0; next
    }
    $1 in first { print at $1 " again, first at line " first[$1]; next }
    { first[$1] = FNR }
    $4 !~ /^(yes|no)$/ { print at "released is neither yes nor no: " $4 }
    $5 == "*" { next }
    {
        n = split($5, named, ",")
        delete seen
        for (i = 1; i <= n; i++) {
            if (!(named[i] in supported)) { print at "the releases of " $1 ": \"" named[i] "\" is no release that qa/debian-releases names"; break }
            if (named[i] in seen) { print at "the releases of " $1 ": " named[i] " twice"; break }
            seen[named[i]] = 1
        }
    }
    END { if (!count) print file ": names no architecture" }' "$qa/architectures")
found

if ((${#faults[@]})); then
    printf '%s\n' "${faults[@]}" >&2
    exit 1
fi
unmeasured=$(awk '!/^#/ && /unmeasured/ { print $1, $2 }' "$qa/expected")
[[ -z $unmeasured ]] || echo "$qa/expected has unmeasured figures for: ${unmeasured//$'\n'/, }; the jobs print what they measure"
own=" $(awk '!/^#/ { print $1 }' "$qa/lintian-allowed" | paste -s -d ' ' -) "
without=()
for release in $releases; do
    [[ $own == *" $release "* ]] || without+=("$release")
done
((${#without[@]} == 0)) ||
    echo "$qa/lintian-allowed has no line of its own for: ${without[*]}; lintian there may find only the tags of its \"*\" lines"
echo "$qa passes: $(wc -w <<<"$releases") releases, $(grep -c '^[^#]' "$qa/expected") lines of qa/expected"
