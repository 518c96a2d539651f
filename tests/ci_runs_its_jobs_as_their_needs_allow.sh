#!/usr/bin/env bash
# CI's job runner, .ci/jobs.sh, on stand-in tables of quick jobs: each job runs once what it
# needs has passed; a failing job is named and the end of its log shown, what needs it skipped
# and named, the rest run, the status 1 and the summary saying so, as the status file each job
# leaves does, a job whose shell is killed before it records its status too; CI's verdict
# (.ci/jobs-verdict.sh) from those files alone, whatever the logs say; a second run in the same
# log folder passes and replaces only what the first wrote there; SIGTERM to the runner mid-run
# stops every job within seconds, the one that ignores TERM by KILL, lets each job's own
# clean-up run, and leaves no process of any job nor their temporary folders; --list, --plan,
# --only and wrong arguments behave as its usage says. (How .ci/run answers --help, a wrong
# option and a caller who is not root, needs_root_said_early tries, as for every script.)
# usage: ci_runs_its_jobs_as_their_needs_allow.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source_dir=$(cd "$1" && pwd)
runner=$source_dir/.ci/jobs.sh
work_folder
export WORK=$work
# run NAME ARG...: the runner, its output in $work/NAME.out, its status in $status.
run() {
    local name=$1
    shift
    status=0
    timeout --kill-after=5 60 bash "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
}
says() { grep -qE -- "$2" "$work/$1.out" || fail "$1: the runner did not say /$2/; it said: $(head -c 2000 "$work/$1.out")"; }
summary_says() { says "$1" "^$2 +$3 "; }

cat >"$work/failing" <<'EOF'
# name      needs      weight  command
first       -          1       echo first >>"$WORK/order"
second      first      1       echo second >>"$WORK/order"
breaks      -          1       echo "the end of what broke"; exit 3
dies        -          1       kill -KILL $PPID
after       breaks     1       : >"$WORK/ran-after"
after-that  after      1       : >"$WORK/ran-after-that"
beside      -          2       : >"$WORK/ran-beside"
EOF
run failing "$work/failing" "$work/logs"
((status == 1)) || fail "a failing job: status $status, not 1"
says failing "^FAILED breaks "
says failing "the end of what broke"
says failing "^skipped after: it needs breaks, which failed"
says failing "^skipped after-that: it needs after, which skipped"
summary_says failing breaks failed
summary_says failing after skipped
summary_says failing after-that skipped
summary_says failing first passed
summary_says failing beside passed
summary_says failing dies failed
says failing "^failed: breaks dies$"
says failing "^skipped: after after-that$"
[[ ! -e $work/ran-after && ! -e $work/ran-after-that ]] || fail "a job whose need failed ran"
[[ -e $work/ran-beside ]] || fail "the job beside the failing one did not run"
[[ $(cat "$work/order" 2>/dev/null) == $'first\nsecond' ]] || fail "first and second ran as: $(cat "$work/order")"
[[ -f $work/logs/breaks.log && $(head -n 1 "$work/logs/breaks.log") == "the end of what broke" ]] ||
    fail "breaks's log does not begin with its own output"
says failing "^breaks +failed +[0-9]+ s +[0-9]+ s$"
# What each job left: its command's status, else what ended it, or why it did not run.
statuses=$(cd "$work/logs" && for file in *.status; do echo "${file%.status} $(cat "$file")"; done | LC_ALL=C sort)
expect_equal "the status files of the failing table" \
    $'after skipped\nafter-that skipped\nbeside 0\nbreaks 3\ndies 137\nfirst 0\nsecond 0' "$statuses"

# CI's verdict, from the status files alone: on those, and on stand-ins whose logs and
# summary say that all passed.
verdict() {
    local name=$1
    shift
    status=0
    timeout --kill-after=5 20 bash "$source_dir/.ci/jobs-verdict.sh" "$@" >"$work/$name.out" 2>&1 || status=$?
}
verdict verdict-failing "$work/logs"
{ ((status == 1)) && grep -qxF "ci: not every job passed, by the status each left in $work/logs:" \
      "$work/verdict-failing.out" &&
  grep -qxF "  after: skipped, after-that: skipped, breaks: status 3, dies: status 137" "$work/verdict-failing.out"; } ||
    fail "the verdict on the failing table: status $status, saying: $(cat "$work/verdict-failing.out")"
mkdir "$work/stand-in" "$work/empty"
echo 0 >"$work/stand-in/one.status"
echo 1 >"$work/stand-in/two.status"
echo stopped >"$work/stand-in/three.status"
: >"$work/stand-in/four.status"
echo "two passed, in 1 s" >"$work/stand-in/two.log"
printf '%s\n' "=== the jobs" "two     passed" "4 passed" >"$work/stand-in/summary"
verdict verdict-stand-in "$work/stand-in"
{ ((status == 1)) && grep -qxF "  four: nothing, three: stopped, two: status 1" "$work/verdict-stand-in.out"; } ||
    fail "the verdict on status files that say 1, stopped and nothing: status $status, saying: $(cat "$work/verdict-stand-in.out")"
verdict verdict-empty "$work/empty"
{ ((status == 1)) && grep -qF "no job left its status in $work/empty" "$work/verdict-empty.out"; } ||
    fail "the verdict on a folder without status files: status $status, saying: $(cat "$work/verdict-empty.out")"
rm "$work/stand-in/"{two,three,four}.status
verdict verdict-passed "$work/stand-in"
((status == 0)) || fail "the verdict on a job whose status is 0: status $status, saying: $(cat "$work/verdict-passed.out")"

# Two runs in one folder: the second removes what the first wrote, and only that.
grep -vE '^(breaks|dies|after)' "$work/failing" >"$work/passing"
rm -f "$work/order"
: >"$work/logs/mine.log"
run passing-once "$work/passing" "$work/logs"
((status == 0)) || fail "a passing table: status $status; $(cat "$work/passing-once.out")"
[[ ! -e $work/logs/breaks.status && $(cat "$work/logs/first.status") == 0 ]] ||
    fail "the second run kept the first run's status files or wrote no new ones: $(ls "$work/logs")"
[[ ! -e $work/logs/breaks.log ]] || fail "the second run left the first run's breaks.log"
[[ -e $work/logs/mine.log ]] || fail "the runner removed a log it had not written"
grep -v beside "$work/passing" >"$work/passing-again"
run passing-twice "$work/passing-again" "$work/logs"
((status == 0)) || fail "a second passing run: status $status; $(cat "$work/passing-twice.out")"
[[ ! -e $work/logs/beside.log && -e $work/logs/first.log && -e $work/logs/mine.log ]] ||
    fail "the third run kept or removed the wrong logs: $(ls "$work/logs")"

# In the table's order: a light job does not pass a heavy one that waits for room.
cat >"$work/heavy" <<'EOF'
light-first  -  1  echo light-first >>"$WORK/heavy-order"
heavy        -  2  echo heavy >>"$WORK/heavy-order"
light-after  -  1  echo light-after >>"$WORK/heavy-order"
EOF
JOBS_SLOTS=2 run heavy "$work/heavy" "$work/heavy-logs"
((status == 0)) || fail "a table with a heavy job: status $status; $(cat "$work/heavy.out")"
expect_equal "the order the jobs ran in, in two slots" $'light-first\nheavy\nlight-after' "$(cat "$work/heavy-order")"

# --list, --plan, --only and wrong arguments.
run list "$work/failing" "$work/list-logs" --list
[[ $status == 0 && $(cat "$work/list.out") == $'first\nsecond first\nbreaks\ndies\nafter breaks\nafter-that after\nbeside' ]] ||
    fail "--list: status $status, printed: $(cat "$work/list.out")"
[[ ! -e $work/list-logs ]] || fail "--list made the log folder"
run plan "$work/failing" "$work/plan-logs" --plan
[[ $status == 0 && ! -e $work/plan-logs && ! -e $work/ran-beside-again ]] || fail "--plan on a good table: status $status"
cat >"$work/bad" <<'EOF'
one     -       1   true
one     -       1   true
two     three   1   true
four    five    1   true
five    four    1   true
Six     -       x   true
EOF
run bad-plan "$work/bad" "$work/plan-logs" --plan
((status == 1)) || fail "--plan on a bad table: status $status, not 1"
for problem in "job one is in the table twice" "job two needs three, which the table lacks" \
               "job four needs itself" "job five needs itself" "job name 'Six'" "job Six: weight 'x'"; do
    grep -qF "$problem" "$work/bad-plan.err" || fail "--plan on a bad table did not say: $problem"
done
rm -f "$work/order"
run only "$work/failing" "$work/only-logs" --only second
[[ $status == 0 && $(cat "$work/order") == $'first\nsecond' && ! -e $work/only-logs/beside.log ]] ||
    fail "--only second: status $status, ran: $(ls "$work/only-logs")"
run only-unknown "$work/failing" "$work/only-logs" --only nothing-of-the-kind
{ [[ $status == 2 ]] && grep -q "no such job: nothing-of-the-kind" "$work/only-unknown.err"; } ||
    fail "--only an unknown job: status $status; $(cat "$work/only-unknown.err")"
for arguments in "--bogus" "" "--list extra"; do
    # shellcheck disable=SC2086 # the arguments, a word each
    run wrong "$work/failing" $arguments
    { [[ $status == 2 && ! -s $work/wrong.out ]] && grep -q '^usage: ' "$work/wrong.err"; } ||
        fail "arguments '$work/failing $arguments': status $status, not 2 with the usage on standard error"
done
run help --help
{ [[ $status == 0 ]] && grep -q '^usage: ' "$work/help.out"; } || fail "--help: status $status"

# SIGTERM mid-run. Each job says on a FIFO that it has started; the test holds it open.
mkfifo "$work/started" "$work/never"
exec 3<>"$work/started"
cat >"$work/stopped" <<'EOF'
cleans-up   -          1   trap 'rm -f "$WORK/cleaned-up-after"; exit 1' TERM; : >"$WORK/cleaned-up-after"; : >"$TMPDIR/left-behind"; sleep 600 & echo "cleans-up $$" >"$WORK/started"; wait
reads       -          1   echo "reads $$" >"$WORK/started"; read -r _ <"$WORK/never"
ignores     -          1   trap '' TERM; echo "ignores $$" >"$WORK/started"; sleep 600
waits       reads      1   : >"$WORK/ran-waits"
EOF
mkdir "$work/tmp"
JOBS_SLOTS=3 JOBS_GRACE=3 JOBS_TMP=$work/tmp bash "$runner" "$work/stopped" "$work/stopped-logs" >"$work/stopped.out" 2>&1 &
runner_pid=$!
declare -A session_of
for _ in 1 2 3; do
    if ! read -r -t 30 -u 3 name pid; then
        kill -KILL "$runner_pid"
        fail "the jobs did not all start within 30 s: $(cat "$work/stopped.out")"
    fi
    session_of[$name]=$pid
done
kill -TERM "$runner_pid"
if ! timeout 30 tail --pid="$runner_pid" -f /dev/null; then
    kill -KILL "$runner_pid"
    fail "the runner ran on for 30 s after SIGTERM"
fi
status=0
wait "$runner_pid" || status=$?
((status == 143)) || fail "stopped by SIGTERM, the runner exited $status, not 143"
for name in cleans-up reads ignores; do
    grep -qE "^$name +stopped " "$work/stopped.out" || fail "the summary does not show $name stopped"
done
grep -qE "^waits +not-run " "$work/stopped.out" || fail "the summary does not show waits not run"
[[ ! -e $work/ran-waits ]] || fail "a job ran after SIGTERM"
[[ ! -e $work/cleaned-up-after ]] || fail "the job's own clean-up did not run"
[[ -z $(ls -A "$work/tmp") ]] || fail "the jobs' temporary folders are left: $(find "$work/tmp" | head -n 5)"
# No process of any job is left, neither the job itself nor any in its session or process
# group, but zombies on their way out.
left=()
for stat in /proc/[0-9]*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    pid=${stat#/proc/} pid=${pid%/stat}
    # The fields after the command's closing parenthesis: state, ppid, pgrp, session.
    read -r state _ group session _ <<<"${line##*) }"
    [[ $state != Z ]] || continue
    for name in "${!session_of[@]}"; do
        job=${session_of[$name]}
        [[ $pid != "$job" && $group != "$job" && $session != "$job" ]] || left+=("$name: $pid")
    done
done
((${#left[@]} == 0)) || fail "still running after the runner ended: ${left[*]}"
((${#session_of[@]} == 3)) || fail "only ${#session_of[@]} of 3 jobs said they had started"

echo "the job runner kept to its tables and stopped its jobs"
