#!/usr/bin/env bash
# Unpacks the binary tarball into a new prefix, as its users do, and fails unless its executable
# needs no glibc symbol version above the floor that qa/glibc-floor names and no library outside
# the C runtime, and unless it runs here: its first lines, and its one line and status 1 on a
# full disk.
# usage: bash .ci/check-tarball.sh TARBALL
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
tarball=$1
script_temp_folder
prefix=$script_folder
tar --extract --gzip --file "$tarball" --directory "$prefix" --strip-components=1
program=$prefix/bin/countdown
[[ -x $program && -f $prefix/share/man/man1/countdown.1.gz && -f $prefix/share/doc/countdown/LICENSE ]] ||
    { echo "$tarball lacks the executable, the manual page or the licence:"; tar -tzf "$tarball"; exit 1; }

bash "$(dirname "$0")/../tools/glibc-floor-check.sh" "$program"
bash "$(dirname "$0")/../tools/needs-only-c-runtime.sh" "$program"

# head ends the countdown by SIGPIPE, as it should; only what it wrote matters here.
first=$( (timeout --kill-after=5 60 "$program" || true) | head -c 64 | sed -n '1,3p' | tr '\n' ' ')
[[ $first == "10 9 8 " ]] || { echo "it wrote: $first"; exit 1; }
status=0
message=$("$program" 2>&1 >/dev/full) || status=$?
[[ $status == 1 && $message == "countdown: write error: No space left on device" ]] ||
    { echo "on /dev/full it said '$message' and exited $status"; exit 1; }
glibc=$(LC_ALL=C ldd --version)
glibc=${glibc%%$'\n'*}
echo "runs here: $(. /etc/os-release && echo "$PRETTY_NAME"), glibc ${glibc##* }"
