#!/usr/bin/env bash
# Unpacks the binary tarball into a new prefix, as its users do, and fails unless its executable
# needs no glibc symbol version above 2.17 and no library but the C library and the dynamic
# loader, and unless it runs here: its first lines, and its one line and status 1 on a full disk.
# usage: binary_tarball_runs.sh TARBALL
set -euo pipefail
tarball=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
tar --extract --gzip --file "$tarball" --directory "$prefix" --strip-components=1
program=$prefix/bin/countdown
[[ -x $program && -f $prefix/share/man/man1/countdown.1.gz && -f $prefix/share/doc/countdown/LICENSE ]] ||
    { echo "$tarball lacks the executable, the manual page or the licence:"; tar -tzf "$tarball"; exit 1; }

floor=2.17
# The symbol versions it asks the libraries for, as its version needs section lists them.
versions=$(readelf --version-info --wide "$program" | sed -n '/\.gnu\.version_r/,$ s/.* Name: \(GLIBC_[0-9.]*\) .*/\1/p' |
           sort -uV)
echo "glibc symbol versions needed:" $versions
newest=$(sed 's/^GLIBC_//' <<<"$versions" | tail -n 1)
[[ $(printf '%s\n' "$newest" "$floor" | sort -V | tail -n 1) == "$floor" ]] ||
    { echo "it needs glibc $newest, above $floor"; exit 1; }
needed=$(readelf --dynamic "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
others=$(grep -vxE 'libc\.so\.6|ld-linux-x86-64\.so\.2' <<<"$needed" || true)
[[ -z $others ]] || { echo "it needs more than the C library and the loader:" $others; exit 1; }

# head ends the countdown by SIGPIPE, as it should; only what it wrote matters here.
first=$( ("$program" || true) | head -n 3 | tr '\n' ' ')
[[ $first == "10 9 8 " ]] || { echo "it wrote: $first"; exit 1; }
status=0
message=$("$program" 2>&1 >/dev/full) || status=$?
[[ $status == 1 && $message == "countdown: write error: No space left on device" ]] ||
    { echo "on /dev/full it said '$message' and exited $status"; exit 1; }
echo "runs here: $(. /etc/os-release && echo "$PRETTY_NAME"), glibc $(ldd --version | head -n 1 | grep -o '[0-9.]*$')"
