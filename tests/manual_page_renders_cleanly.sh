#!/usr/bin/env bash
# Fails when the manual page draws a warning from groff, man or mandoc's lint, or lacks a
# conventional section.
set -euo pipefail
page=$1
# A locale that exists wherever the suite runs, whatever the caller's names: man warns when it
# cannot set the one it is given.
export LC_ALL=C.UTF-8
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || { echo "groff: $warnings"; exit 1; }
lint=$(mandoc -Tlint -W all "$page" 2>&1) || true
[[ -z $lint ]] || { echo "$lint"; exit 1; }
errors=$(MANWIDTH=80 man --local-file "$page" 2>&1 >/dev/null)
[[ -z $errors ]] || { echo "man: $errors"; exit 1; }
rendered=$(MANWIDTH=80 man --local-file "$page")
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' SIGNALS EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" <<<"$rendered" || { echo "no section $section"; exit 1; }
done
echo "renders cleanly: $(wc -l <<<"$rendered") lines"
