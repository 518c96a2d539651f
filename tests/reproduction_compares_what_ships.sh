#!/usr/bin/env bash
# .ci/same-release.sh, which .ci/reproduce-release.sh runs on the release and its making again
# after reprotest, whatever diffoscope left out: two makings that differ in what ships, or in
# which files they hold, are refused, naming the file; two that differ only in their records
# (the build logs, .buildinfo, .changes, SHA256SUMS) pass; makings with nothing of a kind that
# ships to compare are refused; and a record pattern that matches what ships is refused, even
# where the makings are the same. The makings are small folders made here, holding the files
# that release/make writes, each a line of text.
# usage: reproduction_compares_what_ships.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
check=$(realpath "$1")/.ci/same-release.sh
export LC_ALL=C
work_folder
mkdir "$work/release"
for name in countdown-1.0.tar.gz countdown_1.0.orig.tar.gz countdown-1.0-x86_64-linux-gnu.tar.gz \
            countdown_1.0-1.dsc countdown_1.0-1.debian.tar.xz countdown_1.0-1_source.changes \
            countdown_1.0-1_amd64.deb countdown-dbgsym_1.0-1_amd64.deb countdown_1.0-1_amd64.buildinfo \
            countdown_1.0-1_amd64.changes countdown_1.0-1_amd64.build SHA256SUMS; do
    echo "$name" >"$work/release/$name"
done
# Every file but the records, as the default RECORD patterns have it.
artifacts=7

# NAME | what is done to the makings, in the folder that holds them (control and made) | the
# RECORD patterns given, "-" for the default ones | "passes", or what the refusal says, each
# part of it between " & ".
# shellcheck disable=SC2016 # run by eval
cases='
the same makings                 | true                                             | - | passes
a package a byte apart           | sed -i s/amd64/amd65/ made/countdown_1.0-1_amd64.deb | - | countdown_1.0-1_amd64.deb differs
a tarball a byte apart           | sed -i s/tar/taR/ made/countdown-1.0.tar.gz      | - | countdown-1.0.tar.gz differs
the Debian tarball shorter       | : >made/countdown_1.0-1.debian.tar.xz            | - | countdown_1.0-1.debian.tar.xz differs
the .dsc missing in one          | rm made/countdown_1.0-1.dsc                      | - | only in control: countdown_1.0-1.dsc
a build log only in one          | echo >made/countdown_1.0-1_arm64.build           | - | only in made: countdown_1.0-1_arm64.build
a folder in one                  | mkdir made/more                                  | - | not a regular file in made: more
the records apart                | for f in made/*.build* made/*.changes made/SHA256SUMS; do echo again >>$f; done | - | passes
no package in either             | rm control/*.deb made/*.deb                      | - | control holds no package (*.deb) & made holds no package (*.deb)
no artifact in either            | rm control/*.{deb,dsc,xz,gz} made/*.{deb,dsc,xz,gz} | - | control holds no package (*.deb) & made holds no source package (*.dsc) & made holds no tarball (*.tar.gz)
a record pattern of everything   | true                                             | * | the record pattern '"'"'*'"'"' matches what ships: countdown-1.0-x86_64-linux-gnu.tar.gz countdown-1.0.tar.gz countdown-dbgsym_1.0-1_amd64.deb countdown_1.0-1.debian.tar.xz countdown_1.0-1.dsc countdown_1.0-1_amd64.deb countdown_1.0.orig.tar.gz;
a record pattern of the packages | sed -i s/amd64/amd65/ made/countdown_1.0-1_amd64.deb | *.build *.deb | the record pattern '"'"'*.deb'"'"' matches what ships: countdown-dbgsym_1.0-1_amd64.deb countdown_1.0-1_amd64.deb; & countdown_1.0-1_amd64.deb differs
a record pattern of the source   | true                                             | countdown_1.0-1.* | the record pattern '"'"'countdown_1.0-1.*'"'"' matches what ships: countdown_1.0-1.debian.tar.xz countdown_1.0-1.dsc;
'
tried=0
while IFS='|' read -r name change records expected; do
    # Each field without the spaces around it.
    for field in name change records expected; do read -r "${field?}" <<<"${!field}"; done
    [[ -n $name ]] || continue
    tried=$((tried + 1))
    folder=$work/case-$tried
    mkdir "$folder"
    cp -a "$work/release" "$folder/control"
    cp -a "$work/release" "$folder/made"
    (cd "$folder" && eval "$change") || broken "$name: the change '$change' failed"
    patterns=()
    # shellcheck disable=SC2206 # the patterns, a word each, unexpanded
    [[ $records == - ]] || { set -f; patterns=($records); set +f; }
    status=0
    said=$(cd "$folder" && timeout 20 bash "$check" control made "${patterns[@]}" 2>&1) || status=$?
    if [[ $expected == passes ]]; then
        ((status == 0)) || fail "$name: refused (status $status): $said"
        expect_equal "$name: what it says" \
            "the same bytes in control and made: $artifacts files; records, not compared: SHA256SUMS countdown_1.0-1_amd64.build countdown_1.0-1_amd64.buildinfo countdown_1.0-1_amd64.changes countdown_1.0-1_source.changes" \
            "$said"
    else
        ((status == 1)) || fail "$name: status $status, not 1, saying: $said"
        while [[ -n $expected ]]; do
            part=${expected%% & *}
            [[ $said == *"$part"* ]] || fail "$name: refused, but without '$part': $said"
            if [[ $expected == *" & "* ]]; then expected=${expected#* & }; else expected=; fi
        done
    fi
    echo "$name: ${said%%$'\n'*}"
done <<<"$cases"
((tried > 0)) || broken "no case in the table"
