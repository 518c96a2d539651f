#!/usr/bin/env bash
# What CI's builds for other architectures say when one fails, tried in a copy of the tree whose
# tools stand in for the builds: .ci/cross-suite.sh, with cmake and ctest that fail for the
# architecture asked, must fail naming that architecture alone, the build's own message shown;
# .ci/on-architectures.sh packages, with a tools/sbuild.sh that fails for one, must name it
# alone, or both where both fail; .ci/native-package.sh must fail on a failed build, showing its
# message, and on a build log with no CTest summary (CTest's "No tests were found!!!"). When
# nothing fails, each passes, naming what it built. The last two need root (skipped, 77, else).
# usage: architecture_builds_name_what_failed.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
command -v dpkg-architecture >/dev/null || skip "no dpkg-architecture here, which cross-suite.sh asks"
work_folder
copy=$work/source
set_up bash "$lib/copy_source.sh" "$source" "$copy"

# The stand-ins. Each build fails where FAILS (CTEST_FAILS: the tests) names its
# architecture among others, with commas, saying so.
mkdir "$work/bin"
printf '#!/usr/bin/env bash\n# nothing to install\n' >"$copy/tests/install-requirements"
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
# cmake -S . -B FOLDER ... makes FOLDER; cmake --build FOLDER builds in it.
set -euo pipefail
[[ $1 == --build ]] && folder=$2 || folder=$4
arch=${folder##*/}
[[ ",${FAILS:-}," != *",$arch,"* ]] || { echo "error: stand-in cmake has no compiler for $arch" >&2; exit 1; }
mkdir -p "$folder"
EOF
cat >"$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
# Run in the architecture's build folder: the suite fails there, the toolchain tests pass.
set -euo pipefail
arch=${PWD##*/}
[[ " $* " != *" toolchain "* ]] || exit 0
[[ ",${CTEST_FAILS:-}," != *",$arch,"* ]] || { echo "0% tests passed, 1 tests failed out of 1 on $arch"; exit 8; }
echo "100% tests passed, 0 tests failed out of 1 on $arch"
EOF
cat >"$copy/tools/sbuild.sh" <<'EOF'
#!/usr/bin/env bash
# tools/sbuild.sh CHROOT DSC OUT_DIR OPTION...: the build log, then the packages in OUT_DIR.
set -euo pipefail
out=$3 arch=
shift 3
for option; do case $option in --host=* | --arch=*) arch=${option#*=} ;; esac; done
echo "stand-in sbuild for $arch"
[[ ",${FAILS:-}," != *",$arch,"* ]] || { echo "error: the stand-in build failed for $arch"; exit 1; }
mkdir "$out"
touch "$out/countdown_1.0_$arch.deb"
[[ -n ${NO_SUMMARY:-} ]] && echo "No tests were found!!!" || echo "100% tests passed, 0 tests failed out of 4"
EOF
cat >"$copy/tools/with-emulation.sh" <<'EOF'
#!/usr/bin/env bash
# tools/with-emulation.sh ARCH... -- COMMAND...: COMMAND, natively.
while [[ $1 != -- ]]; do shift; done
shift
exec "$@"
EOF
chmod +x "$work/bin/"*
mkdir "$work/release"
touch "$work/release/countdown_1.0.dsc" "$work/chroot.tar"

checked=0
# Each case: the script's status, a line its output must have (a regular expression matching
# the whole line), the variables for the stand-ins, and the script with its arguments.
while IFS=';' read -r expected line variables command; do
    [[ -n $expected ]] || continue
    if [[ $command != .ci/cross-suite.sh* ]] && ((EUID != 0)); then
        skip "$command needs root; $checked cases of cross-suite.sh checked"
    fi
    status=0
    # shellcheck disable=SC2086 # the variables and arguments, a word each
    out=$(cd "$work" && env PATH="$work/bin:$PATH" $variables timeout --kill-after=5 30 bash "$copy/"$command 2>&1) || status=$?
    ((status == expected)) || fail "$command with $variables: status $status, not $expected; its output ends: $(tail -n 6 <<<"$out")"
    grep -qxE -- "$line" <<<"$out" || fail "$command with $variables: no line '$line'; its output ends: $(tail -n 6 <<<"$out")"
    echo "$command with $variables: $status: $(grep -xE -- "$line" <<<"$out" | head -n 1)"
    checked=$((checked + 1))
done <<EOF
0;=== the suite passed on armhf, in [0-9]+ s:;FAILS= CTEST_FAILS=;.ci/cross-suite.sh arm64 armhf
1;the suite failed on: armhf;FAILS=armhf CTEST_FAILS=;.ci/cross-suite.sh arm64 armhf
1;error: stand-in cmake has no compiler for armhf;FAILS=armhf CTEST_FAILS=;.ci/cross-suite.sh arm64 armhf
1;the suite failed on: arm64;FAILS= CTEST_FAILS=arm64;.ci/cross-suite.sh arm64 armhf
1;0% tests passed, 1 tests failed out of 1 on arm64;FAILS= CTEST_FAILS=arm64;.ci/cross-suite.sh arm64 armhf
0;cross-built by sbuild for armhf: .*/armhf/countdown_1.0_armhf.deb;FAILS=;.ci/on-architectures.sh packages bookworm release chroot.tar arm64 armhf
1;sbuild did not cross-build for: armhf;FAILS=armhf;.ci/on-architectures.sh packages bookworm release chroot.tar arm64 armhf
1;sbuild did not cross-build for: (arm64 armhf|armhf arm64);FAILS=arm64,armhf;.ci/on-architectures.sh packages bookworm release chroot.tar arm64 armhf
0;built natively: .*/countdown_1.0_arm64.deb;FAILS= NO_SUMMARY=;.ci/native-package.sh arm64 release chroot.tar
1;error: the stand-in build failed for arm64;FAILS=arm64 NO_SUMMARY=;.ci/native-package.sh arm64 release chroot.tar
1;the native arm64 build ran no tests: its log has no ctest summary;FAILS= NO_SUMMARY=yes;.ci/native-package.sh arm64 release chroot.tar
EOF
((checked > 0)) || broken "no case checked"
echo "$checked cases: each failed build named"
