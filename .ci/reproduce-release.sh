#!/usr/bin/env bash
# Makes the release again with release/make under reprotest, in a copy of the tracked files,
# with what reprotest can vary here varied (the folder, the environment, HOME, PATH, the locale,
# the time zone, the umask, the CPUs, the order of the files in folders, the address layout),
# and compares it with RELEASE_DIR, the release that release/make made of the same commit
# without them varied: the packages, the source package and the tarballs must come out the same
# byte for byte, or diffoscope says how they differ; the build logs, the .buildinfo and
# .changes files and SHA256SUMS over them record how and when each was made, and may differ.
# Those records, as .ci/same-release.sh names them, are all that diffoscope leaves out; and
# whatever it left out, .ci/same-release.sh then compares the two makings itself, every file
# but the records byte for byte, and fails unless they hold the same files, each kind of what
# ships among them, and no record pattern matches what ships. It does so first on RELEASE_DIR
# alone, so that a wrong record pattern stops the job before the making. Of what is varied,
# release/make pins the locale, the time zone and the umask, and sbuild and mmdebstrap give each
# build an environment of their own; what reaches the builds themselves is the CPUs and the
# address layout. The varied making gets more than one CPU where there are three or more: half
# of them, at least two (--min-cpus), and at most all but one, so that the number still varies
# (reprotest picks the CPUs by number from 0, so where this process may not run on those, the
# CPUs are not varied). Not varied: the clock (apt checks the archive's signatures against it),
# the user (release/make needs root), the kernel (reprotest names it 2.6, under which the
# oldest release's C library does not run), and the host and domain names (reprotest 0.7's way
# with sudo fails with Debian 12's sudo, and without sudo its user namespace maps only root,
# which mmdebstrap cannot work in). The varied making works in this script's own folder, so
# that it goes with it, however this script is stopped.
# usage: bash .ci/reproduce-release.sh RELEASE_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
control=$(realpath "$1")
[[ -f $control/SHA256SUMS ]] || { echo "reproduce-release: $1 holds no release" >&2; exit 1; }
started=$SECONDS
listed=$(bash .ci/same-release.sh --records)
mapfile -t records <<<"$listed"
bash .ci/same-release.sh "$control" "$control"
bash tools/install-packages.sh reprotest diffoscope-minimal disorderfs
script_temp_folder /var/tmp/countdown-reprotest-XXXXXX
store=$script_folder
made=build-release
tracked=$(git ls-files)
# The control as reprotest lays out and dates a making of its own.
mkdir -p "$store/control/source-root"
(cd "$control/.." && cp --parents -a -t "$store/control/source-root" "${control##*/}")
mv "$store/control/source-root/${control##*/}" "$store/control/source-root/$made"
(cd "$store/control/source-root" && touch -d@0 . .. "$made"/*)
cpus=$(nproc) vary=-time,-user_group,-domain_host,-kernel
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
if ((cpus >= 3)) && [[ $allowed == "0-$((cpus - 1))" ]]; then
    least=$((cpus / 2 > 2 ? cpus / 2 : 2))
    ((least < cpus)) || least=$((cpus - 1))
    cpu_options=(--min-cpus="$least")
    echo "the varied making gets from $((least + 1)) to $cpus CPUs"
else
    vary+=,-num_cpus
    cpu_options=()
    echo "the CPUs are not varied: this process may run on CPUs $allowed"
fi
# reprotest removes the varied making once diffoscope finds no difference: the build keeps a
# copy of it for the comparison after.
script_run reprotest --vary="$vary" "${cpu_options[@]}" --store-dir="$store/made" --control-build="$store/control" \
    --source-pattern="${tracked//$'\n'/ } .git" "${records[@]/#/--diffoscope-arg=--exclude=}" \
    -c "TMPDIR=$store/tmp bash release/make $made && cp -a $made $store/varied" . "$made/*" -- null
bash .ci/same-release.sh "$control" "$store/varied"
echo "the release, made again and compared, took $((SECONDS - started)) s"
