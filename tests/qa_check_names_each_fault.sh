#!/usr/bin/env bash
# .ci/check-qa.sh, CI's plan's check of qa/: the tree's qa/ must pass it, and each fault of a
# table, planted in a copy of qa/, must fail it naming the file and the line; a supported
# release without a line of its own in qa/lintian-allowed is noted, not failed.
# qa_supported_releases (tools/library.sh), which every pass reads qa/debian-releases through,
# must refuse a release whose number is neither a number nor "testing", and a file of comments
# alone; qa_architectures --against, a list of a release's architectures that differs from
# what qa/architectures says of it.
# usage: qa_check_names_each_fault.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
check=$source/.ci/check-qa.sh
export LC_ALL=C
work_folder

said=$(bash "$check" "$source/qa" 2>&1) || fail "the tree's qa/ failed the check: $said"
echo "the tree's qa/: ${said//$'\n'/; }"

# FILE | how the fault is planted: "+" adds TEXT as its last line, "=PATTERN" puts TEXT in
# place of the first line that matches PATTERN, "-PATTERN" removes that line, "!" puts TEXT in
# place of the whole file, "x" removes the file | TEXT, its escapes as printf's %b reads them |
# what the refusal must say, "@" standing for FILE's name and the planted line's number. A line
# of spaces is a fault: the scripts would read a release.
cases='
debian-releases | + | sid unstable         | @: the number of sid is neither a number nor "testing": unstable
debian-releases | + | sid                  | @: not a codename and its number or "testing": sid
debian-releases | + | bookworm 12          | @: bookworm again, first at line
debian-releases | =^bookworm | Bookworm 12 | @: not a codename and its number or "testing": Bookworm 12
debian-releases | + | \x20\x20           | @: not a codename and its number or "testing":
debian-releases | ! | # none             | debian-releases: names no release
expected        | -^# release |            | expected: no heading line "# release arch max-bytes ..."
expected        | =^bookworm +amd64 | bookworm amd64 700000 yes no no yes yes unknown no | @: 10 columns, where the heading has 11
expected        | =^bookworm +amd64 | bookworm amd64 many yes no no yes yes unknown no - | @: max-bytes is neither a number of bytes nor unmeasured: many
expected        | =^bookworm +amd64 | bookworm amd64 700000 yes maybe no yes yes unknown no - | @: the verdict maybe is none of yes, no, unknown, - or unmeasured
expected        | + | # release arch max-bytes pie | @: a second heading line
expected        | + | bullseye amd64 700000 yes no no yes yes unknown no - | @: bullseye amd64 again, first at line
lintian-allowed | + | forky                | @: not a release ("*" or a codename) and a lintian tag: forky
lintian-allowed | + | * a-tag another-tag  | @: not a release ("*" or a codename) and a lintian tag: * a-tag another-tag
lintian-allowed | + | * foo(bar            | @: not a release ("*" or a codename) and a lintian tag: * foo(bar
lintian-allowed | + | sid no-homepage-field | @: sid is no release that qa/debian-releases names
glibc-floor     | =^[0-9] | 2.17.1         | @: not a glibc version, such as 2.17: 2.17.1
glibc-floor     | =^[0-9] | two            | @: not a glibc version, such as 2.17: two
glibc-floor     | + | 2.28                 | @: a second version, after line
glibc-floor     | -^[0-9] |                | glibc-floor: names no glibc version
glibc-floor     | x |                      | glibc-floor: no such file to read
architectures   | =^riscv64 | riscv64 riscv64 - no trixie;forky | @: the releases of riscv64: "trixie;forky" is no release that qa/debian-releases names
architectures   | =^riscv64 | riscv64 riscv64 - no trixie,,forky | @: the releases of riscv64: "" is no release that qa/debian-releases names
architectures   | =^riscv64 | riscv64 riscv64 - no sid,forky | @: the releases of riscv64: "sid" is no release that qa/debian-releases names
architectures   | =^riscv64 | riscv64 riscv64 - no trixie,forky,trixie | @: the releases of riscv64: trixie twice
architectures   | =^riscv64 | riscv64 riscv64 - no | @: not an architecture, how it runs, its qemu CPU, released and its releases: riscv64 riscv64 - no
architectures   | =^s390x | s390x s390x - maybe * | @: released is neither yes nor no: maybe
architectures   | + | amd64 native - yes *     | @: amd64 again, first at line
'
trim() { local text=$1; text=${text#"${text%%[! ]*}"}; echo "${text%"${text##*[! ]}"}"; }
tried=0
while IFS='|' read -r file how text expected; do
    [[ -n $file ]] || continue
    file=$(trim "$file") how=$(trim "$how") text=$(printf '%b' "$(trim "$text")") expected=$(trim "$expected")
    qa=$work/qa-$tried
    cp -r "$source/qa" "$qa"
    target=$qa/$file
    case $how in
        +) echo "$text" >>"$target"; line=$(wc -l <"$target") ;;
        !) echo "$text" >"$target"; line=1 ;;
        x) rm "$target"; line= ;;
        =* | -*)
            line=$(grep -nE -m 1 -- "${how:1}" "$target" | cut -d : -f 1) ||
                broken "no line of qa/$file matches ${how:1}"
            awk -v line="$line" -v text="$text" -v drop="${how:0:1}" \
                'FNR == line { if (drop == "=") print text; next } { print }' "$target" >"$target.new"
            mv "$target.new" "$target" ;;
    esac
    expected=${expected/#@/$target:$line}
    expected=${expected/#$file/$target}
    name="qa/$file with '$text' ($how)"
    status=0
    said=$(bash "$check" "$qa" 2>&1) || status=$?
    ((status == 1)) || fail "$name: status $status, not 1: $said"
    [[ $said == *"$expected"* ]] || fail "$name: refused, but did not say '$expected': $said"
    tried=$((tried + 1))
done <<<"$cases"
((tried == 28)) || broken "$tried cases tried, not 28"

# Noted, and passed: a release that qa/lintian-allowed gives no line of its own, and an
# unmeasured figure (each architecture on every release, so that none names trixie).
qa=$work/qa-noted
cp -r "$source/qa" "$qa"
printf 'bullseye 11\nbookworm 12\nforky testing\n' >"$qa/debian-releases"
printf '* a-tag\nforky another-tag\n' >"$qa/lintian-allowed"
sed -i -E '/^[^#]/ s/[^ ]+$/*/' "$qa/architectures"
sed -i -E 's/^(bookworm +i386 +)[0-9]+/\1unmeasured/' "$qa/expected"
said=$(bash "$check" "$qa" 2>&1) || fail "qa/ with what is only noted refused: $said"
[[ $said == *"$qa/lintian-allowed has no line of its own for: bullseye bookworm;"* ]] ||
    fail "qa/lintian-allowed without bullseye's and bookworm's lines not noted so: $said"
[[ $said == *"$qa/expected has unmeasured figures for: bookworm i386;"* ]] ||
    fail "qa/expected's unmeasured figure for bookworm i386 not noted so: $said"

# qa_supported_releases, from a tree whose qa/debian-releases says "unstable", then one whose
# qa/debian-releases has comments alone.
tree=$work/tree
mkdir -p "$tree/tools" "$tree/qa"
cp "$source/tools/library.sh" "$tree/tools/"
cp "$source/qa/debian-releases" "$tree/qa/"
tree_releases() { bash -c 'source "$1" && qa_supported_releases' - "$tree/tools/library.sh" 2>&1; }
said=$(tree_releases) || fail "qa_supported_releases refused the tree's qa/debian-releases: $said"
echo 'sid unstable' >>"$tree/qa/debian-releases"
status=0
said=$(tree_releases) || status=$?
((status == 1)) || fail "qa_supported_releases with 'sid unstable': status $status, not 1: $said"
[[ $said == *"not: sid unstable"* ]] || fail "qa_supported_releases refused 'sid unstable', but said: $said"
grep '^#' "$source/qa/debian-releases" >"$tree/qa/debian-releases" || broken "qa/debian-releases has no comment"
status=0
said=$(tree_releases) || status=$?
((status == 1)) || fail "qa_supported_releases with comments alone: status $status, not 1: $said"
[[ $said == *"qa/debian-releases names no release"* ]] ||
    fail "qa_supported_releases refused comments alone, but said: $said"

# qa_architectures --against, CI's plan's check of qa/architectures against the archive's list
# of a release's architectures: the list that qa/architectures says, as the archive would give
# it, passes; one that lacks an architecture, or has another that qa/architectures names but
# says that release lacks, or, for the newest stable release alone, one that it does not name
# at all, is refused, naming it.
tree=$work/tree-architectures
mkdir -p "$tree/tools"
cp "$source/tools/library.sh" "$tree/tools/"
cp -r "$source/qa" "$tree/qa"
lookup() { bash -c 'source "$1" && shift && "$@"' - "$tree/tools/library.sh" "$@"; }
newest=$(lookup qa_supported_releases --newest-stable) oldest=$(lookup qa_supported_releases --oldest) ||
    broken "no newest stable or oldest release in qa/debian-releases"
on_newest=$(lookup qa_architectures --on "$newest" | paste -s -d ' ')
on_oldest=$(lookup qa_architectures --on "$oldest" | paste -s -d ' ')
not_on_oldest=$(lookup qa_architectures | grep -vxF -f <(tr ' ' '\n' <<<"$on_oldest") | sed -n 1p) ||
    broken "qa/architectures says $oldest has every architecture it names: no case of one it lacks"
# RELEASE | the archive's architectures | what the refusal says, or "-" for none
against="
$newest | $on_newest             | -
$newest | ${on_newest#* }        | qa/architectures says $newest has what the archive's $newest lacks: ${on_newest%% *}
$newest | $on_newest noarch9     | qa/architectures lacks what $newest, the newest stable release, has: noarch9
$oldest | $on_oldest noarch9     | -
$oldest | $on_oldest $not_on_oldest | qa/architectures says $oldest lacks what the archive's $oldest has: $not_on_oldest
"
while IFS='|' read -r codename list expected; do
    [[ -n $codename ]] || continue
    codename=$(trim "$codename") list=$(trim "$list" | tr -s ' ' '\n') expected=$(trim "$expected")
    name="qa_architectures --against $codename with: ${list//$'\n'/ }"
    status=0
    said=$(lookup qa_architectures --against "$codename" 2>&1 <<<"$list") || status=$?
    if [[ $expected == - ]]; then
        ((status == 0)) || fail "$name: refused (status $status): $said"
    else
        ((status == 1)) || fail "$name: status $status, not 1: $said"
        [[ $said == *"$expected"* ]] || fail "$name: refused, but did not say '$expected': $said"
    fi
done <<<"$against"
echo "$tried faults planted in qa/, each named by its file and line; 'sid unstable' and comments alone refused;" \
    "qa/architectures against the archive's lists"
