#!/usr/bin/env bash
# Makes DESTINATION a git checkout of SOURCE's commit, without whatever is changed or added in
# its working tree. Sources with no git, such as an unpacked tarball, are made a commit of
# their own, so that what is done with the checkout applies alike.
# usage: commit_of.sh SOURCE DESTINATION
set -euo pipefail
# shellcheck source=../../tools/library.sh
source "$(dirname "$0")/../../tools/library.sh"
script_args 2 2 -- "$@"
if [[ -e $1/.git ]]; then
    git clone --quiet "$1" "$2"
else
    bash "$(dirname "$0")/copy_source.sh" "$1" "$2"
    git -C "$2" init --quiet
    git -C "$2" add --all
    git -C "$2" -c user.name=test -c user.email=test@example.invalid commit --quiet -m sources
fi
