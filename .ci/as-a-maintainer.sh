#!/usr/bin/env bash
# The README's test command once more, as on a maintainer's own machine rather than CI's: in a
# fresh clone of the commit, under umask 077, with a TMPDIR whose name holds a space and that no
# other user can enter, in French (LANG=fr_FR.UTF-8, with the translations of the tools that the
# suite reads: binutils', glibc's, man's) and in a time zone fourteen hours ahead of UTC. Where
# the machine has no French locale, one is made from glibc's definitions in the work folder and
# found through LOCPATH, beside the machine's own, so that nothing of the machine is changed and
# no root is needed for it; the README's command itself installs what the suite lacks, as root or
# through sudo. Then CI's own entry, so, in that clone: .ci/run --list, and as root its plan
# (.ci/run --plan: a few seconds, with the archive), each of which must pass. Fails unless each
# passes; says how long it took.
# usage: bash .ci/as-a-maintainer.sh
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 0 -- "$@"
cd "$(dirname "$0")/.."
[[ -e .git ]] || { echo "as-a-maintainer: needs a git checkout, to clone the commit" >&2; exit 1; }
command=$(readme_command test README.md)
started=$SECONDS

script_temp_folder
work=$script_folder
chmod 700 "$work"
tmp="$work/tmp with a space"
mkdir "$tmp"
# The clone too, as a maintainer's would be.
(umask 077 && git clone --quiet "$PWD" "$work/clone")

# French: the machine's, or one made here.
locales=$(LC_ALL=C locale -a)
locpath=
if ! grep -qix 'fr_FR\.utf-\?8' <<<"$locales"; then
    mkdir "$work/locales"
    # localedef exits 1 for a mere warning; what counts is the locale it made.
    localedef -i fr_FR -f UTF-8 "$work/locales/fr_FR.UTF-8" 2>/dev/null || true
    [[ -f $work/locales/fr_FR.UTF-8/LC_CTYPE ]] ||
        { echo "as-a-maintainer: cannot make the French locale: install the locales package" >&2; exit 1; }
    # The machine's C.UTF-8 and others, which are folders there, stay found.
    locpath=$work/locales:/usr/lib/locale
fi
zone=Pacific/Kiritimati
[[ -f /usr/share/zoneinfo/$zone ]] || zone='<+14>-14'

# The environment of the command: no locale setting of the caller's but LANG.
unset LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY
export LANG=fr_FR.UTF-8 TZ=$zone TMPDIR=$tmp
[[ -z $locpath ]] || export LOCPATH=$locpath
# The French must take: readelf's headings are the ones a reader in the C locale would miss.
french=$(readelf --file-header /bin/sh)
grep -q 'En-tête ELF' <<<"$french" ||
    { echo "as-a-maintainer: readelf speaks no French under LANG=$LANG (binutils' translations are in binutils-common)" >&2; exit 1; }
echo "+ in $work/clone, umask 077, TMPDIR='$tmp', LANG=$LANG${locpath:+ (made here)}, TZ=$TZ" \
    "($(date +'%F %H:%M'), UTC $(date -u +'%F %H:%M')): $command"

umask 077
status=0
# In a process group of its own, which a signal to this script stops whole.
script_run env -C "$work/clone" bash -euo pipefail -c "$command" || status=$?
((status == 0)) || { echo "as-a-maintainer: the README's test command FAILED (status $status) after $((SECONDS - started)) s" >&2; exit 1; }
echo "as-a-maintainer: the README's test command passed in $((SECONDS - started)) s"
entries=(--list)
((EUID != 0)) || entries+=(--plan)
for entry in "${entries[@]}"; do
    echo "+ bash .ci/run $entry"
    script_run env -C "$work/clone" bash .ci/run "$entry" || status=$?
    ((status == 0)) || { echo "as-a-maintainer: .ci/run $entry FAILED (status $status)" >&2; exit 1; }
done
echo "as-a-maintainer: the README's test command and .ci/run ${entries[*]} passed in $((SECONDS - started)) s"
