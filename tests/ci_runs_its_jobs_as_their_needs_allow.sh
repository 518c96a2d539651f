#!/usr/bin/env bash
# CI's jobs as make runs them (.ci/make-jobs.sh, each job through .ci/job.sh), on stand-in
# tables of quick jobs: each job runs once what it needs has passed; a failing job is named and
# the end of its log shown, what needs it skipped naming that need, the rest run, the status 1,
# the summary and the status files saying so, as many at once as the CPUs and one more (fewer
# where memory is short); a second run in the same log folder replaces the
# logs of the jobs it runs and keeps the others; --list, --plan (make's word on a table with a
# missing need, a job given twice, a cycle), --only and wrong arguments behave as the usage
# says; a job over its time limit is stopped as a signal stops one, its clean-up finished
# before the run ends, and fails the run; and SIGTERM, SIGINT once the reader of the run's
# output has gone, and SIGHUP, each sent to the runner mid-run, stop every job (by KILL the one
# that ignores TERM), let each job's own clean-up run, and leave no process of any job or of
# make, nor their temporary folders, the summary saying "stopped". (How .ci/run answers --help,
# a wrong option and a caller who is not root, needs_root_said_early tries, as for every
# script.)
# usage: ci_runs_its_jobs_as_their_needs_allow.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source_dir=$(cd "$1" && pwd)
runner=$source_dir/.ci/make-jobs.sh
command -v make >/dev/null || skip "no make"
work_folder
export WORK=$work JOBS_TMP=$work/tmp
mkdir "$work/tmp"
# run NAME ARG...: the runner, its output in $work/NAME.out and .err, its status in $status.
run() {
    local name=$1
    shift
    status=0
    timeout --kill-after=5 60 bash "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
}
says() { grep -qE -- "$2" "$work/$1.out" || fail "$1: the runner did not say /$2/; it said: $(head -c 2000 "$work/$1.out")"; }
summary_says() { says "$1" "^$2 +$3( |$)"; }
# The status each job of the folder left, "NAME STATUS" a line.
statuses() { (cd "$1" && for file in *.status; do echo "${file%.status} $(cat "$file")"; done | LC_ALL=C sort); }

cat >"$work/failing" <<'EOF'
# name      needs      command
first       -          echo first >>"$WORK/order"
second      first      echo second >>"$WORK/order"
breaks      -          echo "the end of what broke"; exit 3
dies        -          kill -KILL $$
after       breaks     : >"$WORK/ran-after"
after-that  after      : >"$WORK/ran-after-that"
beside      -          : >"$WORK/ran-beside"
busy        -          i=0; while ((i < 200000)); do i=$((i + 1)); done
EOF
run failing "$work/failing" "$work/logs"
((status == 1)) || fail "a failing job: status $status, not 1"
# As many at once as the CPUs and one more, where the memory gives each 1 GiB.
slots=$(sed -n 's/^running 8 jobs, \([0-9]*\) at a time;.*/\1/p' "$work/failing.out")
cpus=$(nproc) gib=$(($(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo) / 1048576))
[[ $slots == $((cpus + 1)) ]] || { [[ -n $slots ]] && ((slots < cpus + 1 && gib < cpus + 1)); } ||
    fail "the runner ran '${slots:-no number of}' jobs at a time, on $cpus CPUs and $gib GiB free"
says failing "^FAILED breaks \(status 3\)"
says failing "    the end of what broke"
summary_says failing breaks failed
summary_says failing dies failed
summary_says failing first passed
summary_says failing beside passed
says failing "^after +skipped +it needs breaks, which failed$"
says failing "^after-that +skipped +it needs after, which was skipped$"
says failing "^breaks +failed +[0-9]+ s +[0-9]+ s$"
says failing "^4 passed, 2 failed, 2 skipped$"
# The CPU time the job took, its log's last line: some, for a job that counts.
cpu=$(tail -n 1 "$work/logs/busy.log")
[[ $cpu =~ ^[0-9]+m[0-9.]+s\ [0-9]+m[0-9.]+s$ && $cpu != "0m0.000s 0m0.000s" ]] ||
    fail "the CPU time of a job that counts: '$cpu', where its log should end with some"
[[ ! -e $work/ran-after && ! -e $work/ran-after-that ]] || fail "a job whose need failed ran"
[[ -e $work/ran-beside ]] || fail "the job beside the failing one did not run"
[[ $(cat "$work/order" 2>/dev/null) == $'first\nsecond' ]] || fail "first and second ran as: $(cat "$work/order")"
[[ $(head -n 1 "$work/logs/breaks.log" 2>/dev/null) == "the end of what broke" ]] ||
    fail "breaks's log does not begin with its own output"
expect_equal "the status files of the failing table" \
    $'after skipped\nafter-that skipped\nbeside 0\nbreaks 3\nbusy 0\ndies 137\nfirst 0\nsecond 0' "$(statuses "$work/logs")"
[[ -z $(ls -A "$work/tmp") ]] || fail "the run left its folder: $(ls "$work/tmp")"

# Two runs in one folder: the second replaces the logs of the jobs it runs, and only those.
cp "$work/logs/breaks.log" "$work/breaks.log.before"
echo "from the first run" >>"$work/logs/first.log"
: >"$work/logs/mine.log"
run only "$work/failing" "$work/logs" --only second
[[ $status == 0 ]] || fail "--only second: status $status; $(cat "$work/only.out" "$work/only.err")"
expect_equal "the order --only second ran in" $'first\nsecond\nfirst\nsecond' "$(cat "$work/order")"
summary_says only second passed
! grep -qE '^(breaks|beside) ' "$work/only.out" || fail "--only second: the summary names jobs it did not run"
cmp -s "$work/logs/breaks.log" "$work/breaks.log.before" || fail "the second run changed breaks's log, which it did not run"
[[ -e $work/logs/mine.log && -e $work/logs/dies.log ]] || fail "the second run removed logs it did not write: $(ls "$work/logs")"
! grep -q "from the first run" "$work/logs/first.log" || fail "the second run did not write first's log anew"
expect_equal "the status files after --only second" \
    $'after skipped\nafter-that skipped\nbeside 0\nbreaks 3\nbusy 0\ndies 137\nfirst 0\nsecond 0' "$(statuses "$work/logs")"

# --list, --plan, unknown jobs and wrong arguments.
run list "$work/failing" "$work/list-logs" --list
[[ $status == 0 && $(cat "$work/list.out") == $'first\nsecond first\nbreaks\ndies\nafter breaks\nafter-that after\nbeside\nbusy' ]] ||
    fail "--list: status $status, printed: $(cat "$work/list.out" "$work/list.err")"
run plan "$work/failing" "$work/plan-logs" --plan
{ [[ $status == 0 && ! -e $work/plan-logs ]] && grep -qxE "the plan holds 8 jobs: .*" "$work/plan.out" &&
  grep -qE " first .*second" "$work/plan.out" && grep -qE " breaks .*after .*after-that" "$work/plan.out"; } ||
    fail "--plan on a good table: status $status; $(cat "$work/plan.out" "$work/plan.err")"
# Tables that make refuses, and a name and a line that make-jobs refuses itself: what each
# must be told.
while IFS='|' read -r lines problem; do
    # shellcheck disable=SC2086 # a line each word
    printf '%s\n' $lines | tr _ ' ' >"$work/bad"
    run bad-plan "$work/bad" "$work/plan-logs" --plan
    { ((status == 1)) && grep -qF "$problem" "$work/bad-plan.err"; } ||
        fail "--plan on a table of '$lines': status $status, not 1 saying '$problem': $(cat "$work/bad-plan.err")"
done <<'EOF'
one_-_true one_-_true|overriding recipe for target 'one'
one_-_true two_three_true|No rule to make target 'three', needed by 'two'
four_five_true five_four_true|Circular
Six_-_true|job name 'Six'
seven_-|job seven has no command
EOF
[[ ! -e $work/plan-logs ]] || fail "--plan made the log folder"
run only-unknown "$work/failing" "$work/only-logs" --only nothing-of-the-kind
{ [[ $status == 2 ]] && grep -q "no such job: nothing-of-the-kind" "$work/only-unknown.err"; } ||
    fail "--only an unknown job: status $status; $(cat "$work/only-unknown.err")"
while read -r arguments; do
    # shellcheck disable=SC2086 # the arguments, a word each
    run wrong $arguments
    { [[ $status == 2 && ! -s $work/wrong.out ]] && grep -q '^usage: ' "$work/wrong.err"; } ||
        fail "arguments '$arguments': status $status, not 2 with the usage on standard error"
done <<EOF
$work/failing
$work/failing $work/wrong-logs --bogus
$work/failing $work/wrong-logs --list extra
$work/failing $work/wrong-logs --only
EOF
[[ ! -e $work/wrong-logs ]] || fail "wrong arguments made the log folder"

# Stopping. Each job says on a FIFO, held open here, that it has started: its name, its
# session, which it leads, and its wrapper's process group, which is make's.
mkfifo "$work/started" "$work/never"
exec 3<>"$work/started"
declare -A job_sessions make_groups
# started COUNT: reads COUNT jobs' word that they have started.
started() {
    local _ name session group
    for _ in $(seq "$1"); do
        read -r -t 30 -u 3 name session group || fail "the jobs did not all start within 30 s: $(cat "$work"/*.out)"
        job_sessions[$session]=$name make_groups[$group]=1
    done
}
# Nothing of any job is left: no process in its session, nor in make's group, but zombies
# on their way out; nor a temporary folder.
nothing_left() {
    local stat line pid state group session left=()
    for stat in /proc/[0-9]*/stat; do
        line=$(cat "$stat" 2>/dev/null) || continue
        pid=${stat#/proc/} pid=${pid%/stat}
        # The fields after the command's closing parenthesis: state, ppid, pgrp, session.
        read -r state _ group session _ <<<"${line##*) }"
        [[ $state != Z ]] || continue
        [[ -z ${job_sessions[$session]:-} && -z ${make_groups[$group]:-} ]] || left+=("$pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))")
    done
    ((${#left[@]} == 0)) || fail "$1: still running after the runner ended: ${left[*]}"
    [[ -z $(ls -A "$work/tmp") ]] || fail "$1: the run left its temporary folders: $(find "$work/tmp" | head -n 5)"
}
# await PID WHAT: PID has ended within 30 s, its status in $status.
await() {
    timeout 30 tail --pid="$1" -f /dev/null || { kill -KILL "$1"; fail "$2: the runner ran on for 30 s"; }
    status=0
    wait "$1" || status=$?
}
# shellcheck disable=SC2016 # expanded by the job
say_started='echo "$0 $$ $(cut -d " " -f 5 /proc/$PPID/stat)" >"$WORK/started"'
cat >"$work/stopped" <<EOF
cleans-up   -          trap 'rm -f "\$WORK/cleaned-up-after"; exit 1' TERM; : >"\$WORK/cleaned-up-after"; : >"\$TMPDIR/left-behind"; sleep 600 & $say_started; wait
reads       -          $say_started; read -r _ <"\$WORK/never"
ignores     -          trap '' TERM; $say_started; sleep 600
waits       reads      : >"\$WORK/ran-waits"
EOF
# The same three jobs, a signal, and whether the run's output has lost its reader first.
while read -r signal code output; do
    [[ -n $signal ]] || continue
    where="SIG$signal${output:+, its output gone}"
    job_sessions=() make_groups=()
    mkfifo "$work/out-$signal"
    # Where it would ignore INT, as what this shell runs in the background does.
    JOBS_GRACE=2 env --default-signal=INT bash "$runner" "$work/stopped" "$work/stopped-$signal" >"$work/out-$signal" 2>&1 &
    runner_pid=$!
    exec 4<"$work/out-$signal"
    cat <&4 >"$work/stopped-$signal.out" &
    reader=$!
    started 3
    if [[ -n $output ]]; then kill "$reader"; wait "$reader" || true; exec 4<&-; fi
    kill -s "$signal" "$runner_pid"
    await "$runner_pid" "$where"
    ((status == code)) || fail "$where: the runner exited $status, not $code"
    nothing_left "$where"
    [[ ! -e $work/ran-waits ]] || fail "$where: a job ran after the signal"
    [[ ! -e $work/cleaned-up-after ]] || fail "$where: the job's own clean-up did not run"
    expect_equal "$where: the status files" $'cleans-up stopped\nignores stopped\nreads stopped\nwaits not-run' \
        "$(statuses "$work/stopped-$signal")"
    if [[ -z $output ]]; then
        wait "$reader" || true
        exec 4<&-
        for name in cleans-up reads ignores; do
            says "stopped-$signal" "^$name +stopped "
        done
        says "stopped-$signal" "^waits +not-run$"
        says "stopped-$signal" "^3 stopped, 1 not-run$"
    fi
done <<EOF
TERM 143
INT 130 gone
HUP 129
EOF

# A job over its time limit: stopped so too, its clean-up done before the run ends; it fails.
cat >"$work/limited" <<EOF
hangs       -          trap 'sleep 1; : >"\$WORK/limit-cleaned-up"; exit 1' TERM; sleep 600 & $say_started; wait
after-it    hangs      : >"\$WORK/ran-after-limit"
EOF
job_sessions=() make_groups=()
JOBS_LIMIT=5 JOBS_GRACE=10 bash "$runner" "$work/limited" "$work/limited-logs" >"$work/limited.out" 2>&1 &
runner_pid=$!
started 1
await "$runner_pid" "a job over its limit"
((status == 1)) || fail "a job over its time limit: the runner exited $status, not 1"
[[ -e $work/limit-cleaned-up ]] || fail "the run ended before the clean-up of the job over its limit"
[[ ! -e $work/ran-after-limit ]] || fail "a job ran whose need was stopped at its limit"
says limited "^FAILED hangs \(stopped\)"
says limited "still running after its limit of 5 s: stopped"
summary_says limited hangs stopped
says limited "^after-it +skipped +it needs hangs, which was stopped$"
nothing_left "a job over its limit"

echo "make ran the jobs as their needs allowed and stopped them, leaving nothing"
