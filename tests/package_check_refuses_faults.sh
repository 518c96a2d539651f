#!/usr/bin/env bash
# .ci/check-package.sh, which tries the release's Debian packages, fed a release folder made
# here of empty files: it must refuse one that holds only the source package's .changes, saying
# that it finds no binary package's .changes, and, with a stand-in for lintian first on PATH
# that reports a finding qa/lintian-allowed does not allow, refuse the packages naming that
# finding, each before it goes on to the autopkgtests. The same stand-in reporting an allowed
# finding only must let it go on, to stand-ins for what the autopkgtests' part runs first, which
# stop it there: nothing is installed and no testbed is made. Skipped (77) where not run as
# root, which the check needs before it looks at anything.
# usage: package_check_refuses_faults.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
((EUID == 0)) || skip ".ci/check-package.sh needs root, and refuses anyone else first"
source=$1
export LC_ALL=C
work_folder
arch=$(dpkg --print-architecture)
mkdir "$work/bin" "$work/source-only" "$work/release"
: >"$work/source-only/countdown_1.0.0-1_source.changes"
: >"$work/source-only/countdown_1.0.0-1.dsc"
for file in countdown_1.0.0-1_source.changes "countdown_1.0.0-1_$arch.changes" countdown_1.0.0-1.dsc \
    "countdown_1.0.0-1_$arch.deb"; do
    : >"$work/release/$file"
done
# lintian's stand-in reports what $work/findings holds, as lintian does: status 1 with a finding.
printf '#!/bin/sh\ncat %q\n[ ! -s %q ]\n' "$work/findings" "$work/findings" >"$work/bin/lintian"
# What the autopkgtests' part would run: each stand-in says so and fails.
for command in dpkg-source apt-get autopkgtest mmdebstrap; do
    printf '#!/bin/sh\necho "%s: went on past lintian" >&2\nexit 1\n' "$command" >"$work/bin/$command"
done
chmod +x "$work/bin"/*

# tried RELEASE_DIR FINDING MESSAGE...: the check, lintian reporting FINDING (or nothing), must
# fail saying each MESSAGE; what it said is left in $said.
tried() {
    local message
    if [[ -n $2 ]]; then printf '%s\n' "$2"; fi >"$work/findings"
    if said=$(PATH=$work/bin:$PATH timeout 60 bash "$source/.ci/check-package.sh" "$1" 2>&1); then
        fail "the check passed ${1##*/} with lintian finding '$2', saying: $said"
    fi
    for message in "${@:3}"; do
        grep -qF -- "$message" <<<"$said" ||
            fail "the check stopped on ${1##*/} with lintian finding '$2', but did not say '$message': $said"
    done
    echo "stopped on ${1##*/}, lintian finding '$2': $(grep -F -- "$3" <<<"$said" | head -n 1)"
}
# refused RELEASE_DIR FINDING MESSAGE...: so, and before the autopkgtests' part.
refused() {
    tried "$@"
    ! grep -qF "went on past lintian" <<<"$said" || fail "the check went on past lintian on ${1##*/}: $said"
}

# What the check calls this machine, as it says it.
# shellcheck source=/dev/null
this="$(. /etc/os-release && echo "$PRETTY_NAME") ($arch)"
refused "$work/source-only" "" "no binary package's .changes in $work/source-only"
refused "$work/release" "W: countdown: binary-without-manpage usr/bin/countdown" "lintian on $this: refused" \
    "lintian finds what" "  W: countdown: binary-without-manpage usr/bin/countdown"
tried "$work/release" "W: countdown source: newer-standards-version 4.7.0 (current is 4.6.2)" \
    "lintian on $this finds nothing but what qa/lintian-allowed allows" "dpkg-source: went on past lintian"
