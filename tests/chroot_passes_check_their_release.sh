#!/usr/bin/env bash
# What makes each chroot pass run on the release it is named for. tools/runs-on.sh, which
# tools/make-chroot.sh runs inside each chroot it makes, before any pass's own hooks: on this
# machine it must accept this machine's release and architecture, and refuse another release,
# or another architecture, naming what it was asked for and what it found; then, in a user
# namespace of its own whose /etc/os-release is one made here, it must follow that file, quoted
# or not, and refuse one that names no codename. And .ci/job-names.sh, which CI's table of jobs
# goes through: a job named for a release and an architecture whose command names another, or
# none, is refused by name, and an empty table too; a name that names no release is not taken
# for one. The namespace half is skipped (77) where no user namespace can be made, as in a
# chroot.
# usage: chroot_passes_check_their_release.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
check=$source/tools/runs-on.sh names=$source/.ci/job-names.sh
work_folder

# This machine's release, and another of those qa/debian-releases names; this machine's
# architecture and another of qa/architectures'.
this=$(awk -F = '$1 == "VERSION_CODENAME" { gsub(/["\047]/, "", $2); print $2 }' /etc/os-release)
[[ -n $this ]] || skip "this machine's /etc/os-release names no codename"
other=$(awk -v this="$this" '!/^(#|$)/ && $1 != this { print $1; exit }' "$source/qa/debian-releases")
native=$(dpkg --print-architecture)
foreign=$(awk -v native="$native" '!/^(#|$)/ && $1 != native { print $1; exit }' "$source/qa/architectures")
[[ -n $other && -n $foreign ]] || broken "no other release in qa/debian-releases, or architecture in qa/architectures"

# expect WHERE STATUS SAID COMMAND...: COMMAND exits with STATUS, saying SAID among its output.
expect() {
    local where=$1 expected=$2 said=$3 status=0 out
    shift 3
    out=$(timeout 20 "$@" 2>&1) || status=$?
    [[ $status == "$expected" ]] || fail "$where: status $status, not $expected: $out"
    [[ $out == *"$said"* ]] || fail "$where: said '$out', not '$said'"
    echo "$where: $status: ${out##*$'\n'}"
}
while IFS='|' read -r expected said arguments; do
    [[ -n $expected ]] || continue
    # shellcheck disable=SC2086 # the arguments, a word each
    expect "on this machine, runs-on.sh $arguments" "$expected" "$said" bash "$check" $arguments
done <<EOF
0|runs on Debian $this for $native, as asked|$this $native
0|runs on Debian $this, as asked|$this
1|asked for Debian $other, but this is Debian $this (/etc/os-release)|$other $native
1|asked for Debian $other, but this is Debian $this (/etc/os-release)|$other
1|asked for Debian $this on $foreign, but dpkg's architecture is $native|$this $foreign
EOF

# The table of jobs.
# names WHERE STATUS SAID TABLE: job-names.sh given TABLE.
names() {
    local status=0 out
    out=$(timeout 20 bash "$names" bullseye bookworm trixie <<<"$4" 2>"$work/names.err") || status=$?
    [[ $status == "$2" ]] || fail "$1: job-names.sh exited with status $status, not $2: $(cat "$work/names.err")"
    [[ -z $3 ]] || grep -qF -- "$3" "$work/names.err" || fail "$1: job-names.sh said '$(cat "$work/names.err")', not '$3'"
    if ((status == 0)); then
        [[ $out == "$4" ]] || fail "$1: job-names.sh passed the table on as '$out', not as given"
    else
        [[ -z $out ]] || fail "$1: job-names.sh refused the table but wrote some of it: $out"
    fi
    echo "$1: job-names.sh: $status${3:+: $3}"
}
good="release - bash release/make build-ci/release
release-on-bullseye-arm64 release bash .ci/on-debian.sh release bullseye build-ci/release arm64
release-on-bookworm-amd64 release bash tools/runs-on.sh bookworm amd64 && bash .ci/check-release-here.sh build-ci/release
checks-on-bullseye - bash .ci/on-debian.sh checks bullseye
stops-on-signal - bash .ci/stops-on-signal.sh
chroot-trixie-arm64 - bash tools/make-chroot.sh trixie build-ci/chroots/trixie-arm64.tar arm64
lint readme-commands bash .ci/gate lint"
names "names and commands agree" 0 "" "$good"
names "another release" 1 "checks-on-bullseye: its command does not name bullseye: bash .ci/on-debian.sh checks bookworm" \
    "${good/checks bullseye/checks bookworm}"
names "no architecture" 1 "release-on-bullseye-arm64: its command does not name arm64" \
    "${good/release bullseye build-ci\/release arm64/release bullseye build-ci/release}"
names "in a path only" 1 "chroot-trixie-arm64: its command does not name arm64" \
    "${good/trixie-arm64.tar arm64/trixie-arm64.tar}"
names "neither" 1 "release-on-bookworm-amd64: its command does not name bookworm and amd64" \
    "${good/tools\/runs-on.sh bookworm amd64 && /}"
names "an empty table" 1 "the table of jobs is empty" ""

# In a namespace of its own, /etc/os-release is the one made here.
timeout 20 unshare --user --map-root-user --mount true 2>/dev/null ||
    skip "no user namespace can be made here (in a chroot, or where they are turned off): the rest is not tried"
# "${in_namespace[@]}" OS_RELEASE COMMAND...: COMMAND where /etc/os-release reads OS_RELEASE.
# shellcheck disable=SC2016 # expanded by the shell in the namespace
in_namespace=(unshare --user --map-root-user --mount sh -c 'mount --bind "$1" /etc/os-release && shift && exec "$@"' -)
printf 'PRETTY_NAME="Debian GNU/Linux %s"\nVERSION_CODENAME="%s"\nID=debian\n' "$other" "$other" >"$work/quoted"
printf 'PRETTY_NAME="Debian GNU/Linux %s"\nVERSION_CODENAME=%s\nID=debian\n' "$other" "$other" >"$work/plain"
printf 'PRETTY_NAME="Debian GNU/Linux %s/sid"\nID=debian\n' "$other" >"$work/none"
while IFS='|' read -r file expected said arguments; do
    [[ -n $file ]] || continue
    # shellcheck disable=SC2086 # the arguments, a word each
    expect "with the $file os-release, runs-on.sh $arguments" "$expected" "$said" "${in_namespace[@]}" "$work/$file" bash "$check" $arguments
done <<EOF
quoted|0|runs on Debian $other for $native, as asked|$other $native
plain|0|runs on Debian $other, as asked|$other
quoted|1|asked for Debian $this, but this is Debian $other (/etc/os-release)|$this $native
plain|1|asked for Debian $this, but this is Debian $other (/etc/os-release)|$this
none|1|asked for Debian $other, but /etc/os-release names no release (no VERSION_CODENAME)|$other
EOF
