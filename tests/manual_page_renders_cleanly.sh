#!/usr/bin/env bash
# Fails when the manual page is not dated RELEASE_DATE, as NEWS dates the release, when it draws
# a warning from groff, man or mandoc's lint, or when it lacks a conventional section. A version
# still to come is dated "unreleased", which mandoc's lint can only take verbatim: that one
# warning, about that date alone, is allowed then, and only then.
# usage: manual_page_renders_cleanly.sh PAGE RELEASE_DATE
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
takes 2 "$@"
shopt -s extglob
page=$1 released=$2
# A locale that exists wherever the suite runs, whatever the caller's names: man warns when it
# cannot set the one it is given.
export LC_ALL=C.UTF-8
read -r _ _ _ dated _ <"$page"
[[ $dated == "$released" ]] || fail "the page is dated '$dated', not '$released' as NEWS has it"
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff: $warnings"
lint=$(mandoc -Tlint -W all "$page" 2>&1) || true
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
errors=$(MANWIDTH=80 man --local-file "$page" 2>&1 >/dev/null)
[[ -z $errors ]] || fail "man: $errors"
rendered=$(MANWIDTH=80 man --local-file "$page")
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' SIGNALS EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" <<<"$rendered" || fail "no section $section"
done
echo "renders cleanly, dated $released: $(wc -l <<<"$rendered") lines"
