#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs what was installed.
# usage: installs_program_and_manual_page.sh BUILD_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
build=$1
work_folder
prefix=$work
cmake --install "$build" --prefix "$prefix" || fail "cmake --install failed"
# Its first 64 bytes at most, and of those the first three lines: head ends the countdown by
# SIGPIPE, as it should, and only what it wrote matters here; sed reads all of what head
# passes on, so that nothing else stops early. The time limit is for a countdown that writes
# less and goes on.
first=$( (timeout --kill-after=5 60 "$prefix/bin/countdown" || true) | head -c 64 | sed -n '1,3p' | tr '\n' ' ')
expect_equal "the installed program's first lines" "10 9 8 " "$first"
# man's headings and messages in the C locale, whatever the caller's. man confines its
# formatters with seccomp, which refuses the files that a preloaded library opens: under
# libfaketime, as a rebuild far from the release day runs, every formatter then exits before it
# starts. The page is this project's own, which the confinement is not for. 30 s is far beyond
# what man takes, for a man that does not end.
status=0
page=$(LC_ALL=C.UTF-8 MAN_DISABLE_SECCOMP=1 timeout --kill-after=5 30 \
    man --local-file "$prefix/share/man/man1/countdown.1" </dev/null 2>"$work/said") || status=$?
((status != 124 && status != 137)) || fail "man did not end within 30 s"
((status == 0)) || fail "man exited with status $status: $(<"$work/said")"
grep -q 'countdown - write an endless countdown' <<<"$page" || fail "man shows no NAME line for it"
echo "installed, it began 10 9 8, and man shows its page"
