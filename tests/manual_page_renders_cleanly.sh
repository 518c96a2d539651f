#!/usr/bin/env bash
# Fails when the manual page is not dated RELEASE_DATE, as NEWS dates the release, when it draws
# a warning from groff, man or mandoc's lint, when it lacks a conventional section, or when an
# indented block (.RS) is left open past its section or closed where none is open, which
# renders what follows at twice its indentation without a word from any of them. The layout
# check is tried on copies of the page with a .RE taken out and with one added, each of which
# it must refuse, naming the line. A version still to come is dated "unreleased", which
# mandoc's lint can only take verbatim: that one warning, about that date alone, is allowed
# then, and only then. Each renderer is given 30 s, and a failure names the one that overran.
# usage: manual_page_renders_cleanly.sh PAGE RELEASE_DATE
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 2 2 -- "$@"
shopt -s extglob
page=$1 released=$2
# A locale that exists wherever the suite runs, whatever the caller's names: man warns when it
# cannot set the one it is given.
export LC_ALL=C.UTF-8
# man confines its formatters with seccomp, which refuses the files that a preloaded library
# opens: under libfaketime, as a rebuild far from the release day runs, every formatter then
# exits before it starts. The page is this project's own, which the confinement is not for.
export MAN_DISABLE_SECCOMP=1
work_folder

# render NAME COMMAND...: runs COMMAND, its output in $rendered and its messages in $said;
# fails naming NAME when it runs past 30 s, and its status is COMMAND's.
render() {
    local name=$1 status=0
    shift
    timeout --kill-after=5 30 "$@" </dev/null >"$work/out" 2>"$work/said" || status=$?
    ((status != 124 && status != 137)) || fail "$name did not end within 30 s"
    rendered=$(<"$work/out") said=$(<"$work/said")
    return "$status"
}

# layout FILE: each .RS that FILE opens, closed by a .RE before the next heading and the end;
# says which is not, by its line, and fails.
layout() {
    awk '
        function open_past(where) {
            if (depth > 0) {
                printf "line %d: .RS left open at %s\n", opened[depth], where
                bad = 1
                depth = 0
            }
        }
        /^\.(SH|SS)([ \t]|$)/ { open_past("the heading of line " NR) }
        /^\.RS([ \t]|$)/ { opened[++depth] = NR }
        /^\.RE([ \t]|$)/ {
            if (depth == 0) {
                printf "line %d: .RE closes no .RS\n", NR
                bad = 1
            } else {
                depth--
            }
        }
        END {
            open_past("the end")
            if (NR == 0) {
                print "the page is empty"
                bad = 1
            }
            exit bad
        }' "$1"
}

found=$(layout "$page") || fail "the page's layout: $found"
# Its verdict stands once it refuses the faults it is for: the page with its first .RE taken
# out, whose .RS is left open, and with a .RE added after its first .RS is closed.
first_rs=$(grep -n -m1 '^\.RS' "$page" | cut -d: -f1) || true
first_re=$(grep -n -m1 '^\.RE' "$page" | cut -d: -f1) || true
[[ -n $first_rs && -n $first_re ]] || broken "the page has no .RS and .RE for the layout check to be tried on"
sed "${first_re}d" "$page" >"$work/open.1"
sed "${first_re}a .RE" "$page" >"$work/closed-twice.1"
for fault in "open.1:line $first_rs: .RS left open" "closed-twice.1:line $((first_re + 1)): .RE closes no .RS"; do
    copy=${fault%%:*} expected=${fault#*:}
    found=$(layout "$work/$copy") && broken "the layout check took the page with $expected"
    [[ $found == "$expected"* ]] || broken "the layout check said '$found' of the page with $expected"
done

read -r _ _ _ dated _ <"$page"
[[ $dated == "$released" ]] || fail "the page is dated '$dated', not '$released' as NEWS has it"
render groff groff -man -ww -z "$page" || fail "groff exited with status $?: $said"
[[ -z $said ]] || fail "groff: $said"
render mandoc mandoc -Tlint -W all "$page" || true
lint=$(printf '%s\n' "$rendered" "$said" | sed '/^$/d')
if [[ $released == unreleased ]]; then
    # Debian 11's mandoc names the date alone, later ones the macro too: "TH unreleased".
    verbatim="WARNING: cannot parse date, using it verbatim: "
    others=()
    while IFS= read -r line; do
        [[ $line == "mandoc: $page:1:"+([0-9])": $verbatim"?(TH )unreleased ]] || others+=("$line")
    done <<<"$lint"
    lint=$(printf '%s\n' "${others[@]}")
fi
[[ -z $lint ]] || fail "mandoc: $lint"
render man env MANWIDTH=80 man --local-file "$page" || fail "man exited with status $?: $said"
[[ -z $said ]] || fail "man: $said"
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' SIGNALS EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" <<<"$rendered" || fail "no section $section"
done
echo "renders cleanly, dated $released, each .RS closed: $(wc -l <<<"$rendered") lines"
