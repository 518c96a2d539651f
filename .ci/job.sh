#!/usr/bin/env bash
# Runs one job of CI's table, as make's recipe for it: what make itself lacks. The job's
# command (the rest of its line in JOBS_TABLE) runs in the current folder, in a session and
# process group of its own, with no input, its output in JOBS_LOG_DIR/NAME.log, a TMPDIR of its
# own in JOBS_RUN_DIR, and none of make's variables (MAKEFLAGS, MAKELEVEL, MFLAGS), which would
# tie a make of its own to CI's. JOBS_LOG_DIR/NAME.status says how it ended, written as soon
# as it has: its command's exit status, or "stopped". HUP, INT or TERM stop it: TERM to its
# group, KILL to what is left after JOBS_GRACE seconds (60 by default), and the job is waited
# for; so does its time limit, JOBS_LIMIT seconds (2700 by default), which then fails it. Only
# then do its group's last processes and its TMPDIR go, with whatever is still mounted there.
# Its log ends with its time and the CPU time it took (bash's times: this shell's, then the
# job's); a job that did not pass prints the end of its log.
# usage: bash .ci/job.sh NAME
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
name=$1
export LC_ALL=C
for variable in JOBS_TABLE JOBS_LOG_DIR JOBS_RUN_DIR; do
    [[ -n ${!variable:-} ]] || script_usage_error "$variable names no file or folder"
done
grace=${JOBS_GRACE:-60} limit=${JOBS_LIMIT:-2700}
[[ $grace =~ ^[0-9]+$ && $limit =~ ^[1-9][0-9]*$ ]] ||
    script_usage_error "JOBS_GRACE ($grace) and JOBS_LIMIT ($limit) are numbers of seconds"
command=$(awk -v name="$name" '$1 == name { sub(/^[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print; exit }' "$JOBS_TABLE")
[[ -n $command ]] || script_usage_error "no job $name in $JOBS_TABLE"
log=$JOBS_LOG_DIR/$name.log status_file=$JOBS_LOG_DIR/$name.status tmp=$JOBS_RUN_DIR/$name
unset MAKEFLAGS MAKELEVEL MFLAGS JOBS_TABLE JOBS_LOG_DIR JOBS_RUN_DIR

# What it says goes to make's output, whose reader may have gone, and its log, whose folder
# may have: neither stops the stopping.
trap '' PIPE
say() { printf '%s\n' "$@" 2>/dev/null || true; }
note() { { printf '%s\n' "$@" >>"$log"; } 2>/dev/null || true; }

job=''
alive() { [[ -n $job ]] && { kill -0 -- "-$job" || kill -0 "$job"; } 2>/dev/null; }
# TERM to the job and its group, KILL after the grace, and back once none of it is left: a
# group has no event to wait for once its leader has gone, so it is polled.
stop_job() {
    local deadline=$((SECONDS + grace))
    kill -TERM -- "-$job" "$job" 2>/dev/null || true
    while alive && ((SECONDS < deadline)); do sleep 0.1; done
    if alive; then
        note "still running $grace s after TERM: killed"
        kill -KILL -- "-$job" "$job" 2>/dev/null || true
        deadline=$((SECONDS + 10))
        while alive && ((SECONDS < deadline)); do sleep 0.1; done
    fi
}
clean_tmp() {
    local mounts mount
    [[ -e $tmp ]] || return 0
    mounts=$(awk -v dir="$tmp/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r)
    for mount in $mounts; do umount --lazy "$mount" || true; done
    rm -rf --one-file-system -- "$tmp" || say "job: could not remove all of $tmp"
}
# finish STATUS [by-signal]: the job's end, however it came: its status, its log's last lines,
# its TMPDIR.
finish() {
    local status=$1 took=$((SECONDS - started))
    [[ -z $job ]] || wait "$job" 2>/dev/null || true
    { echo "$status" >"$status_file"; } 2>/dev/null || say "job: could not write $status_file"
    note "time: $took s" "cpu time, user and system:"
    # Not in a subshell, whose times would be its own.
    { times >>"$log"; } 2>/dev/null || true
    clean_tmp
    if [[ $status == 0 ]]; then
        say "passed $name, in $took s"
    elif [[ -n ${2:-} ]]; then
        say "stopped $name, in $took s: $log"
    else
        # In one piece, so that another job's lines do not come between.
        say "FAILED $name ($([[ $status == stopped ]] && echo stopped || echo "status $status")), in $took s; the end of $log:
$(tail -n 40 "$log" | sed 's/^/    /')"
    fi
}
# Once: make passes TERM on to what its group got already.
# shellcheck disable=SC2317,SC2329 # run by the traps
on_signal() {
    trap '' HUP INT TERM
    [[ -z $job ]] || stop_job
    finish stopped by-signal
    exit "$1"
}
trap 'on_signal 129' HUP
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

started=$SECONDS
mkdir -m 1777 "$tmp"
: >"$log"
echo running >"$status_file"
say "started $name: $log"
# setsid, being no group leader here, makes timeout the leader of the job's session and group:
# at its limit timeout sends TERM to that whole group, then KILL after the grace, as a signal
# to this shell does. Every signal is the job's as usual, though the run ignores PIPE, and INT
# where it runs in the background. The job is waited for by its PID: wait -n forgets a child
# that a signal killed once it has been reaped.
TMPDIR=$tmp env --default-signal setsid timeout --kill-after="$grace" "$limit" bash -c "$command" "$name" \
    >>"$log" 2>&1 </dev/null &
job=$!
status=0
wait "$job" || status=$?
# Its end, or its limit, is seen through: what comes after is clearing up.
trap '' HUP INT TERM
if ((status == 124)); then
    note "still running after its limit of $limit s: stopped"
    if alive; then stop_job; fi
    finish stopped
    exit 1
fi
# What it left running in its group goes too, before its TMPDIR does.
if alive; then stop_job; fi
finish "$status"
exit "$status"
