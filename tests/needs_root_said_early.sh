#!/usr/bin/env bash
# Every script of release/, tools/, .ci/ and bench/, and tests/install-requirements, answers
# --help with its usage on standard output and status 0, an unknown option with its usage on
# standard error and status 2, and, where it takes arguments, none with the same, never with
# "unbound variable". Each that needs root, run by a user who is not (nobody, where this runs
# as root), stops within seconds with the one line that says so and names the command to run
# as root, as it was given, and leaves nothing in /tmp or /var/tmp.
# usage: needs_root_said_early.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
# In /tmp, which every user can enter, whatever TMPDIR is.
work=$(mktemp -d /tmp/needs-root-test-XXXXXX) || broken "no folder in /tmp"
removed_at_exit+=("$work")
out=$work/out

# SCRIPT, whether it needs root, whether it takes arguments (so that none is wrong), and for
# those that need root, arguments with which it would go to work.
table="
release/in-build-root.sh        -    some
release/make                    root none  $out/release
tools/download.sh               -    some
tools/in-chroot.sh              root some  / true
tools/install-packages.sh       -    none
tools/library.sh                -    some
tools/links-shared-cxx-runtime.sh -  some
tools/make-chroot.sh            root some  bullseye $out/bullseye.tar
tools/needs-only-c-runtime.sh   -    some
tools/runs-on.sh                -    some
tools/sbuild.sh                 root some  $out/chroot.tar $out/countdown.dsc $out/built
tools/script.sh                 -    some
tools/tarball.sh                -    some
tools/check-run-command.sh      -    some
tools/with-emulation-inside.sh  -    some
tools/with-emulation.sh         root some  arm64 -- true
tools/with-subids.sh            root some  true
.ci/as-a-maintainer.sh          -    none
.ci/check-package.sh            root some  $out
.ci/check-release.sh            -    some
.ci/check-release-sums-and-tests.sh - some
.ci/check-tarball.sh            -    some
.ci/check-glibc-floor.sh        -    some
.ci/check-lintian-findings.sh   -    some
.ci/check-qa.sh                 -    some
.ci/checks.sh                   -    none
.ci/cppcheck-options.sh         -    none
.ci/cppcheck-probe.sh           -    none
.ci/job.sh                      -    some
.ci/job-names.sh                -    some
.ci/make-jobs.sh                -    some
.ci/cross-suite.sh              -    some
.ci/gate                        -    some
.ci/native-package.sh           root some  arm64 $out
.ci/on-architectures.sh         root some  suite bullseye arm64
.ci/on-debian.sh                root some  checks bullseye
.ci/piuparts.sh                 root some  $out
.ci/reproduce-release.sh        root some  $out/new
.ci/run                         root none
.ci/same-release.sh             -    some
.ci/stops-on-signal.sh          root none
.ci/check-release-here.sh       root some  $out
tests/install-requirements      -    none
bench/run                       -    none
"

# The scripts there: the files named *.sh and those whose first line runs bash, but the
# stand-in for cppcheck, which answers as cppcheck.
scripts=$(cd "$source" && find release tools .ci bench tests/install-requirements -type f ! -path '.ci/stand-ins/*' |
          while read -r file; do
              line=
              [[ $file == *.sh ]] || IFS= read -r line <"$file" || true
              [[ $file != *.sh && $line != '#!/usr/bin/env bash' ]] || echo "$file"
          done | sort)
listed=$(awk 'NF { print $1 }' <<<"$table" | sort)
[[ -n $scripts ]] || fail "no scripts found in $source"
if [[ $scripts != "$listed" ]]; then
    differ=$(diff <(echo "$scripts") <(echo "$listed") | grep '^[<>]' || true)
    fail "the table and the scripts differ (< scripts, > table):"$'\n'"$differ"
fi

failures=()
# run NAME COMMAND...: status, standard output and standard error in $status, $said, $error.
run() {
    local name=$1
    shift
    status=0
    timeout --kill-after=5 20 "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err" || status=$?
    said=$(cat "$work/$name.out") error=$(cat "$work/$name.err")
    if grep -q 'unbound variable' "$work/$name.out" "$work/$name.err"; then
        failures+=("$name: unbound variable: $(grep -h 'unbound variable' "$work/$name.out" "$work/$name.err" | sed -n 1p)")
    fi
}
while read -r script needs takes _; do
    [[ -n $script ]] || continue
    usage="usage: bash $script"
    # The libraries are sourced, not run: their usage says so.
    [[ $script != tools/script.sh && $script != tools/library.sh ]] || usage="usage: source"
    run "${script//\//_}-help" bash "$source/$script" --help
    [[ $status == 0 && $'\n'$said == *$'\n'"$usage"* && -z $error ]] ||
        failures+=("$script --help: status $status, not 0 with '$usage' on standard output: ${said:0:200}${error:0:200}")
    run "${script//\//_}-bogus" bash "$source/$script" --bogus
    [[ $status == 2 && $'\n'$error == *$'\n'"$usage"* && -z $said ]] ||
        failures+=("$script --bogus: status $status, not 2 with '$usage' on standard error: ${said:0:200}${error:0:200}")
    if [[ $takes == some ]]; then
        run "${script//\//_}-none" bash "$source/$script"
        [[ $status == 2 && $'\n'$error == *$'\n'"$usage"* ]] ||
            failures+=("$script with no argument: status $status, not 2 with its usage: ${said:0:200}${error:0:200}")
    fi
done <<<"$table"

# The scripts that need root, as a user who is not: a copy of the tree that user can read.
if ((EUID == 0)); then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    user=nobody
else
    as_user=()
    user=$(id -un)
fi
mkdir -p "$work/source" "$out"
tar -C "$source" -c release tools .ci bench qa | tar -C "$work/source" -x || broken "no copy of the scripts in $work/source"
chmod -R a+rX "$work"
chmod a+rwx "$out"
# What that user owns in /tmp and /var/tmp: whatever is new after is what the scripts left.
owned() { find /tmp /var/tmp -mindepth 1 -maxdepth 1 -user "$user" -printf '%p\n' 2>/dev/null | sort; }
before=$(owned)
tried=0
while read -r script needs _ arguments; do
    [[ $needs == root ]] || continue
    # shellcheck disable=SC2086 # the arguments, a word each
    run "${script//\//_}-as-$user" "${as_user[@]}" bash "$work/source/$script" $arguments
    tried=$((tried + 1))
    # The command as it was given: its arguments, and no other (no '' for none).
    expected="$script needs root: run it as: sudo bash $work/source/$script${arguments:+ $arguments}"
    [[ $status != 0 && $status != 124 && $status != 137 && $said$error == "$expected" &&
       $(cat "$work/${script//\//_}-as-$user".{out,err} | wc -l) == 1 ]] ||
        failures+=("$script as $user: status $status, not the one line '$expected': ${said:0:300}${error:0:300}")
done <<<"$table"
((tried > 0)) || failures+=("the table names no script that needs root")
left=$(comm -13 <(echo "$before") <(owned))
[[ -z $left ]] || failures+=("left in /tmp or /var/tmp by $user: ${left//$'\n'/ }")

((${#failures[@]} == 0)) || fail "$(printf '%s\n' "${failures[@]}")"
echo "$(wc -l <<<"$scripts") scripts answer --help and wrong arguments; $tried that need root say so first, as $user"
