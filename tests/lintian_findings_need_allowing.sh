#!/usr/bin/env bash
# .ci/check-lintian-findings.sh, through which .ci/check-package.sh lets lintian's findings pass:
# fed findings made here in lintian's form and an allow-list made here, it must pass only
# findings whose tag, compared as it stands, a line allows on the release given, and fail
# naming each other finding: a tag allowed on another release alone, an error, a tag that a
# line's tag would match as a pattern, a line not in lintian's form. A malformed line of the
# list must fail it naming the line, whatever the findings.
# usage: lintian_findings_need_allowing.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
check=$1/.ci/check-lintian-findings.sh
[[ -f $check ]] || broken "no $check"
export LC_ALL=C
work_folder
list=$work/allowed
cat >"$list" <<'EOF'
# Allowed: on every release, on one.
*         newer-standards-version
forky     redundant-priority-optional-field
bookworm  missing-dependency-on-libstdc++
*         no-homepage.field
EOF

# RELEASE | FINDINGS ("\n" between lines) | a line added to the list | "pass", or what the
# refusal must say, "@" standing for the list's name.
cases='
bookworm | W: countdown source: newer-standards-version 4.7.0 (current is 4.6.2)\nI: countdown: missing-dependency-on-libstdc++ | | pass
forky    | I: countdown source: redundant-priority-optional-field | | pass
bookworm |  | | pass
bookworm | W: countdown: binary-without-manpage usr/bin/countdown | | does not allow on bookworm:\n  W: countdown: binary-without-manpage usr/bin/countdown
bookworm | W: countdown source: newer-standards-version 4.7.0\nI: countdown source: redundant-priority-optional-field | | does not allow on bookworm:\n  I: countdown source: redundant-priority-optional-field
bookworm | E: countdown source: newer-standards-version 4.7.0 | | \n  E: countdown source: newer-standards-version 4.7.0
bookworm | W: countdown: newer-standards-version-x | | \n  W: countdown: newer-standards-version-x
bookworm | W: countdown: no-homepage-field | | \n  W: countdown: no-homepage-field
bookworm | W: countdown-dbgsym: newer-standards-version | | \n  W: countdown-dbgsym: newer-standards-version
bookworm | lintian: cannot read the package | | \n  lintian: cannot read the package
bookworm | W: countdown: binary-without-manpage | * foo(bar | @:6: not a release ("*" or a codename) and a lintian tag: * foo(bar
bookworm |  | forky foo(bar | @:6: not a release ("*" or a codename) and a lintian tag: forky foo(bar
bookworm | W: countdown: newer-standards-version | * newer-standards-version extra | @:6: not a release ("*" or a codename) and a lintian tag: * newer-standards-version extra
bookworm | W: countdown: newer-standards-version | forky | @:6: not a release ("*" or a codename) and a lintian tag: forky
bookworm | W: countdown: newer-standards-version |    | @:6: not a release ("*" or a codename) and a lintian tag:
'
trim() { local text=$1; text=${text#"${text%%[! ]*}"}; echo "${text%"${text##*[! ]}"}"; }
tried=0
while IFS='|' read -r release findings added expected; do
    [[ -n $release ]] || continue
    release=$(trim "$release") findings=$(trim "$findings") expected=$(trim "$expected")
    added=${added# } added=${added% }
    this=$list
    if [[ -n $added ]]; then
        this=$work/allowed-plus
        { cat "$list"; echo "$added"; } >"$this"
    fi
    expected=${expected//@/$this}
    name="$release, ${findings:-no finding}"
    [[ -z $added ]] || name+=", the list with '$added'"
    status=0
    said=$(printf '%b' "${findings:+$findings\n}" | bash "$check" "$this" "$release" 2>&1) || status=$?
    if [[ $expected == pass ]]; then
        ((status == 0)) || fail "$name: refused (status $status): $said"
    else
        ((status == 1)) || fail "$name: status $status, not 1: $said"
        expected=$(printf '%b' "$expected")
        [[ $said == *"$expected"* ]] || fail "$name: refused, but did not say '$expected': $said"
    fi
    tried=$((tried + 1))
done <<<"$cases"
((tried == 15)) || broken "$tried cases tried, not 15"

# The list alone: the well-formed one passes, a malformed one fails.
said=$(bash "$check" "$list" 2>&1) || fail "the list alone refused: $said"
printf '* bad(tag\n' >"$work/bad"
if said=$(bash "$check" "$work/bad" 2>&1); then fail "a list with '* bad(tag' passed alone: $said"; fi
[[ $said == "$work/bad:1: "* ]] || fail "a list with '* bad(tag' refused alone, but said: $said"
echo "$tried cases: findings pass only as the list allows them; malformed lines named"
