#!/usr/bin/env bash
# Reads CI's table of jobs (.ci/run's: a job a line, its name, its needs, then its command)
# on standard input and writes it on standard output, whole, when each job named for
# one of the Debian releases CODENAME, NAME-on-CODENAME or NAME-on-CODENAME-ARCH, or
# chroot-CODENAME-ARCH, names that codename, and that architecture, as words of its command: the
# pass then checks, inside its chroot, the release and architecture its job is named for.
# Otherwise it writes nothing and fails naming each job whose name and command differ; an
# empty table fails too.
# usage: bash .ci/job-names.sh CODENAME... <TABLE
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 - -- "$@"
export LC_ALL=C

table=$(cat)
[[ -n ${table//[[:space:]]/} ]] || { echo "job-names: the table of jobs is empty" >&2; exit 1; }
differ=$(awk -v releases="$*" '
    BEGIN { split(releases, listed, " "); for (i in listed) release[listed[i]] = 1 }
    NF == 0 { next }
    { name = $1; codename = ""; arch = "" }
    match(name, /-on-[^-]+(-[^-]+)?$/) { split(substr(name, RSTART + 4), part, "-"); codename = part[1]; arch = part[2] }
    name ~ /^chroot-[^-]+-[^-]+$/ { split(substr(name, 8), part, "-"); codename = part[1]; arch = part[2] }
    !(codename in release) { next }
    {
        named_codename = 0; named_arch = arch == ""
        for (i = 3; i <= NF; i++) {
            if ($i == codename) named_codename = 1
            if ($i == arch) named_arch = 1
        }
        lacks = named_codename ? "" : codename
        if (!named_arch) lacks = lacks (lacks == "" ? "" : " and ") arch
        if (lacks != "") {
            command = $0
            sub(/^[^ ]+ +[^ ]+ +/, "", command)
            print name ": its command does not name " lacks ": " command
        }
    }' <<<"$table")
if [[ -n $differ ]]; then
    echo "job-names: a job named for a release or architecture whose command does not name it:" >&2
    echo "  ${differ//$'\n'/$'\n'  }" >&2
    exit 1
fi
echo "$table"
