#!/usr/bin/env bash
# NEWS's newest entry for a release still to come: the program configures, builds and runs, its
# manual page dated "unreleased", and makes no source tarball, having no day to date it.
# usage: builds_an_unreleased_version.sh SOURCE_DIR VERSION
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
takes 2 "$@"
source=$1 version=$2
work_folder
set_up bash "$lib/copy_source.sh" "$source" "$work/src"
sed -i '1s/ ([^)]*)$/ (unreleased)/' "$work/src/NEWS"
expect_equal "release/version.sh of the copy" "$version unreleased" "$(bash "$source/release/version.sh" "$work/src")"
bash "$tools/try-run-command.sh" "$work/src"
page=$(head -n 1 "$work/src/build/countdown.1")
[[ $page == ".TH COUNTDOWN 1 unreleased \"countdown $version\" "* ]] || fail "its manual page begins '$page'"
if said=$(cmake --build "$work/src/build" --target dist 2>&1); then fail "made a source tarball of it"; fi
[[ $said == *"is unreleased; date it first"* ]] || fail "refused a source tarball, saying: $said"
echo "builds and runs unreleased, its page dated so, and makes no tarball"
