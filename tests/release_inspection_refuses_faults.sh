#!/usr/bin/env bash
# .ci/check-release-sums-and-tests.sh, the first of .ci/check-release.sh's checks, given a small
# release folder made here: an amd64 build whose log has CTest's summary, an arm64 one
# cross-built under nocheck, a tarball, and SHA256SUMS over them all. It must accept that
# folder, and refuse each fault of the table made in a copy of it, naming the fault: an empty
# SHA256SUMS, a file that it leaves out (the tarballs, the build logs), names but the folder
# lacks, names twice or with a checksum that does not match, and a build not under nocheck that
# ran no tests ("No tests were found", no summary, none out of none), had a test fail, or none
# that ran any.
# usage: release_inspection_refuses_faults.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
check=$1/.ci/check-release-sums-and-tests.sh
export LC_ALL=C
work_folder
good=$work/good
mkdir "$good"
echo source >"$good/countdown-1.0.0.tar.gz"
echo binary >"$good/countdown-1.0.0-x86_64-linux-gnu.tar.gz"
echo package >"$good/countdown_1.0.0-1_amd64.deb"
echo package >"$good/countdown_1.0.0-1_arm64.deb"
cat >"$good/countdown_1.0.0-1_amd64.build" <<'EOF'
Host Architecture: amd64
Build Architecture: amd64
   debian/rules override_dh_auto_test
/usr/bin/ctest --force-new-ctest-process --no-tests=error --label-exclude 'maintainer|toolchain' -j15
1/2 Test #1: Countdown.CountsDown ..............   Passed    0.01 sec
2/2 Test #2: manual_page_renders_cleanly .......   Passed    0.20 sec

100% tests passed, 0 tests failed out of 2

Total Test time (real) =   0.21 sec
 DEB_BUILD_OPTIONS="parallel=15"
EOF
cat >"$good/countdown_1.0.0-1_arm64.build" <<'EOF'
Host Architecture: arm64
Build Architecture: amd64
Build Profiles: cross nocheck
DEB_BUILD_OPTIONS=nocheck
dh: command-omitted: The call to "debian/rules override_dh_auto_test" was omitted due to "DEB_BUILD_OPTIONS=nocheck"
 DEB_BUILD_OPTIONS="nocheck parallel=15"
 DEB_BUILD_PROFILES="cross nocheck"
EOF
shopt -s extglob
sums() { (cd "$1" && sha256sum -- !(SHA256SUMS) >"$work/sums" && mv "$work/sums" SHA256SUMS); }
sums "$good"

said=$(bash "$check" "$good" 2>&1) || fail "the good release was refused: $said"
echo "accepted the good release: ${said//$'\n'/ | }"

# FAULT | WHAT THE REFUSAL SAYS | HOW IT IS MADE, in the copy's folder (then "; sums ." where the
# sums are made again, so that only the fault is left).
cases=$(cat <<'EOF'
the tarballs left out  | SHA256SUMS leaves out countdown-1.0.0-x86_64-linux-gnu.tar.gz countdown-1.0.0.tar.gz | sed -i '/\.tar\.gz$/d' SHA256SUMS
the build logs left out | SHA256SUMS leaves out countdown_1.0.0-1_amd64.build countdown_1.0.0-1_arm64.build | sed -i '/\.build$/d' SHA256SUMS
a package changed      | SHA256SUMS does not match countdown_1.0.0-1_amd64.deb | echo more >>countdown_1.0.0-1_amd64.deb
a package gone         | SHA256SUMS names what . lacks: countdown_1.0.0-1_arm64.deb | rm countdown_1.0.0-1_arm64.deb
a file named twice     | SHA256SUMS names more than once: countdown-1.0.0.tar.gz | line=$(grep ' countdown-1.0.0.tar.gz$' SHA256SUMS); echo "$line" >>SHA256SUMS
a line with no sum     | SHA256SUMS has lines that are not a checksum and a name: 7:x  notes | echo 'x  notes' >>SHA256SUMS
no SHA256SUMS          | no SHA256SUMS in . | rm SHA256SUMS
an empty SHA256SUMS    | SHA256SUMS names no file | : >SHA256SUMS
a folder in it         | . holds what is not a file: extra | mkdir extra
no test found          | the amd64 build (countdown_1.0.0-1_amd64.build) ran no tests: its log says "No tests were found" | sed -i 's/^100%.*/No tests were found!!!/' countdown_1.0.0-1_amd64.build; sums .
no CTest summary       | the amd64 build (countdown_1.0.0-1_amd64.build) ran no tests: its log has no CTest summary | sed -i '/^100%/d' countdown_1.0.0-1_amd64.build; sums .
none out of none       | the amd64 build (countdown_1.0.0-1_amd64.build) ran no tests: "100% tests passed, 0 tests failed out of 0" | sed -i 's/out of 2/out of 0/' countdown_1.0.0-1_amd64.build; sums .
a test failed          | the amd64 build (countdown_1.0.0-1_amd64.build) had tests fail: "50% tests passed, 1 tests failed out of 2" | sed -i 's/^100%.*/50% tests passed, 1 tests failed out of 2/' countdown_1.0.0-1_amd64.build; sums .
every build nocheck    | no package build in . ran its tests: each was built under nocheck | sed -i '1i Build Profiles: nocheck' countdown_1.0.0-1_amd64.build; sums .
no build log           | no package build's log (*.build) in . | rm ./*.build; sums .
EOF
)
# In the copy, so that the check names its folder ".".
check_copy() { (cd "$1" && bash "$check" .); }
refuses_each_fault "$good" 15 <<<"$cases"
