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
lacking=()
[[ -x $program ]] || lacking+=(bin/countdown)
for file in share/man/man1/countdown.1.gz share/doc/countdown/LICENSE; do
    [[ -f $prefix/$file ]] || lacking+=("$file")
done
((${#lacking[@]} == 0)) ||
    { echo "$tarball lacks ${lacking[*]}, of the executable, the manual page and the licence; it holds:"; tar -tzf "$tarball"; exit 1; }

bash "$(dirname "$0")/check-glibc-floor.sh" "$program"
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
