#!/usr/bin/env bash
# Makes the release with release/make under reprotest, twice, each in a copy of the tracked
# files: once as it is, once with what reprotest can vary here varied (the folder, the
# environment, HOME, PATH, the locale, the time zone, the umask, the CPUs, the order of the
# files in folders, the address layout). The packages, the source package and the tarballs must
# come out the same byte for byte, or diffoscope says how they differ; the .buildinfo and
# .changes files, SHA256SUMS over them and the build logs record when they were made. The
# first making goes into RELEASE_DIR, which must not exist, and release/inspect.sh checks it.
# Of what is varied, release/make pins the locale, the time zone and the umask, and sbuild and
# mmdebstrap give each build an environment of their own; what reaches the builds themselves is
# the CPUs and the address layout. Not varied: the clock (apt checks the archive's signatures
# against it), the user (release/make needs root), the kernel (reprotest names it 2.6, under
# which the oldest release's C library does not run), and the host and domain names
# (reprotest 0.7's way with sudo fails with Debian 12's sudo, and without sudo its user
# namespace maps only root, which mmdebstrap cannot work in).
# usage: bash .ci/reproduce-release.sh RELEASE_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
[[ ! -e $out ]] || { echo "reproduce-release: $out is there already: name a new folder" >&2; exit 1; }
started=$SECONDS
bash tools/install-packages.sh reprotest diffoscope-minimal disorderfs
script_temp_folder /var/tmp/countdown-reprotest-XXXXXX
store=$script_folder
made=build-release
tracked=$(git ls-files)
script_run reprotest --vary=-time,-user_group,-domain_host,-kernel --store-dir="$store/made" \
    --source-pattern="${tracked//$'\n'/ } .git" \
    --diffoscope-arg=--exclude='*.buildinfo' --diffoscope-arg=--exclude='*.changes' \
    --diffoscope-arg=--exclude='*.build' --diffoscope-arg=--exclude=SHA256SUMS \
    -c "bash release/make $made" . "$made/*" -- null
cp -r "$store/made/control/source-root/$made" "$out"
echo "the release, made twice, took $((SECONDS - started)) s"
bash release/inspect.sh "$out" .
echo "the release, made twice and checked, took $((SECONDS - started)) s"
