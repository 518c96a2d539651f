#!/usr/bin/env bash
# The release made by release/make, on this machine's Debian release and architecture: its
# packages through lintian (unless --no-lintian) and their autopkgtests, in TESTBED as
# .ci/check-package.sh takes it, and its binary tarball unpacked and run.
# usage: bash .ci/check-release-here.sh [--no-lintian] RELEASE_DIR [TESTBED...]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 - --no-lintian -- "$@"
lint=(lintian) no_lint=()
[[ $1 != --no-lintian ]] || { lint=() no_lint=(--no-lintian); shift; (($#)) || script_usage_error "no release folder"; }
script_needs_root
cd "$(dirname "$0")/.."
release_dir=$1
shift
bash tools/install-packages.sh autopkgtest "${lint[@]}" dpkg-dev binutils
script_run bash .ci/check-package.sh "${no_lint[@]}" "$release_dir" "$@"
version_and_date=$(news_version .) gnu_type=$(LC_ALL=C dpkg-architecture -q DEB_HOST_GNU_TYPE 2>/dev/null)
bash .ci/check-tarball.sh "$release_dir/countdown-${version_and_date%% *}-$gnu_type.tar.gz"
