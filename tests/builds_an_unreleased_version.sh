#!/usr/bin/env bash
# NEWS's newest entry for a release still to come: the program configures, builds and runs, its
# manual page dated "unreleased", and makes no source tarball, having no day to date it. A
# first line that gives no version stops the build, and the scripts' reading of NEWS.
# usage: builds_an_unreleased_version.sh SOURCE_DIR VERSION
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 2 2 -- "$@"
source=$1 version=$2
work_folder
set_up bash "$lib/copy_source.sh" "$source" "$work/src"
sed -i '1s/ ([^)]*)$/ (unreleased)/' "$work/src/NEWS"
expect_equal "the version of the copy" "$version unreleased" "$(news_version "$work/src")"
bash "$tools/check-run-command.sh" "$work/src"
page=$(head -n 1 "$work/src/build/countdown.1")
[[ $page == ".TH COUNTDOWN 1 unreleased \"countdown $version\" "* ]] || fail "its manual page begins '$page'"
if said=$(cmake --build "$work/src/build" --target dist 2>&1); then fail "made a source tarball of it"; fi
[[ $said == *"is unreleased; date it first"* ]] || fail "refused a source tarball, saying: $said"

# A first line that gives no version: the build and news_version both refuse it, quoting it.
sed -i '1s/.*/countdown 1.2 (soon)/' "$work/src/NEWS"
if said=$(cmake -S "$work/src" -B "$work/src/build" 2>&1); then fail "configured with NEWS's first line 'countdown 1.2 (soon)'"; fi
[[ $said == *"no version: NEWS's first line does not give it"*"not 'countdown 1.2 (soon)'"* ]] ||
    fail "the build refused 'countdown 1.2 (soon)', saying: $said"
if said=$(news_version "$work/src" 2>&1); then fail "news_version gave '$said' for 'countdown 1.2 (soon)'"; fi
[[ $said == *"the first line must read"*"not 'countdown 1.2 (soon)'" ]] || fail "news_version refused 'countdown 1.2 (soon)', saying: $said"
echo "builds and runs unreleased, its page dated so, and makes no tarball; refuses a line with no version"
