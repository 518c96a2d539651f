#!/usr/bin/env bash
# Has GNU make run a table of jobs, in this checkout: each job a phony target whose
# prerequisites are the jobs it needs, its recipe .ci/job.sh (its session, TMPDIR, log
# LOG_DIR/NAME.log, status LOG_DIR/NAME.status and time limit); make -k runs each as soon as
# its needs have passed, as many at once as there are slots, in the table's order where
# several could start (a job whose needs pass later waits behind those that could start
# before). The table has a job a line, "#" lines and blank ones aside: its name (lower-case
# letters, digits, "." and "-"), the jobs it needs (comma-separated, "-" for none) and its
# command, the rest of the line, which bash runs. The slots are one more than the CPUs this
# process may use, since jobs wait on the network and the disk too, and many of them build in
# parallel themselves; fewer where the memory available gives less than 1 GiB a slot;
# JOBS_SLOTS sets them. HUP, INT and TERM become TERM to make's process group: each job is
# stopped and waited for (.ci/job.sh), then the run ends, even where its own output has gone.
# The run's folder, with the makefile and the jobs' TMPDIRs, is made in JOBS_TMP (TMPDIR by
# default) and goes with the run. Only a job that runs replaces its own log. Then a table of
# the jobs run, from their status files: passed, failed, stopped, skipped (naming the need that
# did not pass) or not-run, each one's time and CPU time.
#   --list       prints the jobs, a line each: the name, then the jobs it needs
#   --plan       checks the table (names, needs, no job needing itself) and prints the jobs
#                in an order make may run them, through make -n
#   --only NAME  runs the jobs named and what they need, and no others
# Exits 0 when every job run passed, 1 when one did not, 128 and the signal's number when a
# signal stopped the run, 2 on wrong arguments.
# usage: bash .ci/make-jobs.sh TABLE LOG_DIR [--list | --plan | --only NAME...]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 2 - -- "$@"
table=$(realpath -- "$1") log_dir=$(realpath -m -- "$2")
shift 2
mode=run only=()
case ${1:-} in
    '') ;;
    --list | --plan) mode=${1#--}; (($# == 1)) || script_usage_error "$1 takes nothing more" ;;
    --only) (($# > 1)) || script_usage_error "--only takes the jobs' names"; shift; only=("$@") ;;
    *) script_usage_error "no option $1" ;;
esac
[[ -f $table ]] || script_usage_error "no table at $table"
cd "$(dirname "$0")/.."
export LC_ALL=C

# The table's jobs, in its order, "NAME NEED..." a line; what make cannot be told is refused.
jobs=$(awk '
    /^[ \t]*(#|$)/ { next }
    { needs = $2 == "-" ? "" : $2; gsub(/,/, " ", needs) }
    $1 !~ /^[a-z0-9][a-z0-9.-]*$/ { print "job name \047" $1 "\047: lower-case letters, digits, . and - only" >"/dev/stderr"; bad = 1 }
    needs !~ /^[a-z0-9. -]*$/ { print "job " $1 ": needs \047" $2 "\047 are no job names" >"/dev/stderr"; bad = 1 }
    NF < 3 { print "job " $1 " has no command" >"/dev/stderr"; bad = 1 }
    { print $1 (needs == "" ? "" : " " needs) }
    END { exit bad }' "$table") || { echo "make-jobs: the table $table cannot be run (above)" >&2; exit 1; }
[[ -n $jobs ]] || { echo "make-jobs: $table holds no job" >&2; exit 1; }
if [[ $mode == list ]]; then
    echo "$jobs"
    exit 0
fi
names=$(cut -d ' ' -f 1 <<<"$jobs")
for name in "${only[@]}"; do
    grep -qxF -- "$name" <<<"$names" || script_usage_error "no such job: $name; the jobs are: ${names//$'\n'/ }"
done

script_temp_folder "${JOBS_TMP:-${TMPDIR:-/tmp}}/jobs-XXXXXX"
run_dir=$script_folder
makefile=$run_dir/jobs.mk
# One command a recipe, so that TERM reaches the job's wrapper itself. The goal by default,
# ALL, is in capitals, which no job's name has.
awk 'BEGIN { print ".PHONY: ALL"; printf "ALL:" }
    { printf " %s", $1 } END { print "" }' <<<"$jobs" >"$makefile"
while read -r name needs; do
    printf '.PHONY: %s\n%s:%s\n\t@exec bash .ci/job.sh %s\n' "$name" "$name" "${needs:+ $needs}" "$name"
done <<<"$jobs" >>"$makefile"
goals=("${only[@]}")
make_=(make -r -R --no-print-directory -f "$makefile")
# make's own word on the table: a need that is no job, a job given twice, a cycle.
if ! plan=$(env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS "${make_[@]}" -n "${goals[@]}" 2>"$run_dir/plan.err") ||
    [[ -s $run_dir/plan.err ]]; then
    echo "make-jobs: the table $table cannot be run, by make's word:" >&2
    sed 's/^/  /' "$run_dir/plan.err" >&2
    exit 1
fi
planned=$(awk '{ print $NF }' <<<"$plan")
if [[ $mode == plan ]]; then
    echo "the plan holds $(wc -l <<<"$planned") jobs: ${planned//$'\n'/ }"
    exit 0
fi

if [[ -n ${JOBS_SLOTS:-} ]]; then
    [[ $JOBS_SLOTS =~ ^[1-9][0-9]*$ ]] || script_usage_error "JOBS_SLOTS is not a positive number"
    slots=$JOBS_SLOTS
else
    cpus=$(nproc)
    slots=$((cpus + 1))
    by_memory=$(($(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo) / 1048576))
    ((by_memory >= slots)) || slots=$((by_memory > 0 ? by_memory : 1))
fi

mkdir -p "$log_dir"
for name in $planned; do echo not-run >"$log_dir/$name.status"; done
export JOBS_TABLE=$table JOBS_LOG_DIR=$log_dir JOBS_RUN_DIR=$run_dir

# From here on, what is said may meet an output whose reader has gone: the run goes on and
# stops its jobs all the same, and saying never fails.
trap '' PIPE
say() { printf '%s\n' "$@" 2>/dev/null || true; }
stopped_by='' make_pid=''
# make passes INT and HUP to none of its jobs: TERM, which it does pass, to its whole group,
# once, since make takes a second TERM as its end, its jobs still stopping. (Its PID alone
# while it has no group yet.)
stop_make() { kill -TERM -- "-$make_pid" 2>/dev/null || kill -TERM "$make_pid" 2>/dev/null || true; }
on_signal() {
    [[ -z $stopped_by ]] || return 0
    stopped_by=$1
    [[ -z $make_pid ]] || stop_make
}
trap 'on_signal 129' HUP
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
begun=$SECONDS
say "running $(wc -l <<<"$planned") jobs, $slots at a time; logs in $log_dir"
# A session and process group of its own, which a signal to this process stops whole.
env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS setsid "${make_[@]}" -k -j "$slots" "${goals[@]}" &
make_pid=$!
[[ -z $stopped_by ]] || stop_make
make_status=
while [[ -z $make_status ]]; do
    # A signal ends the wait early; make, still there, is waited for again.
    if wait "$make_pid"; then make_status=0; else make_status=$?; fi
    ! kill -0 "$make_pid" 2>/dev/null || make_status=
done
trap '' HUP INT TERM
# Its wrappers, should make have ended before them, are in its group still: each has its job
# to stop and its TMPDIR to remove before the run's folder goes. Polled, as a group gives no
# event; bounded by their grace and more.
deadline=$((SECONDS + ${JOBS_GRACE:-60} + 30))
while kill -0 -- "-$make_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done

# The verdict, from what each job left: a job that did not start is skipped where one of its
# needs did not pass.
declare -A state_of needs_of reason_of
while read -r name needs; do needs_of[$name]=$needs; done <<<"$jobs"
state() {
    local name=$1 need status how
    [[ -z ${state_of[$name]:-} ]] || return 0
    status=$(cat -- "$log_dir/$name.status" 2>/dev/null || true)
    case $status in
        0) state_of[$name]=passed ;;
        stopped | skipped) state_of[$name]=$status ;;
        not-run)
            state_of[$name]=not-run
            # A run that a signal stopped ran none of those it had not started.
            [[ -z $stopped_by ]] || return 0
            for need in ${needs_of[$name]}; do
                state "$need"
                [[ ${state_of[$need]} != passed ]] || continue
                [[ ${state_of[$need]} == not-run && -z ${reason_of[$need]:-} ]] && continue
                case ${state_of[$need]} in failed) how=failed ;; *) how="was ${state_of[$need]}" ;; esac
                state_of[$name]=skipped reason_of[$name]="it needs $need, which $how"
                echo skipped >"$log_dir/$name.status"
                break
            done ;;
        *) state_of[$name]=failed reason_of[$name]="status ${status:-none}" ;;
    esac
}
cpu_of() {
    tail -n 4 "$log_dir/$1.log" 2>/dev/null | awk '
        NR == 1 && $1 == "time:" { took = $2 " s" } NR == 2 && $0 != "cpu time, user and system:" { exit }
        NR == 4 && took != "" {
            for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
            printf "%s %d s", took, total + 0.5
        }'
}
summary() {
    local name state counts=() line
    declare -A count
    echo "=== the jobs, in $((SECONDS - begun)) s, logs in $log_dir:"
    printf '%-34s %-8s %6s %7s\n' job status time cpu
    for name in $planned; do
        state "$name"
        state=${state_of[$name]}
        count[$state]=$((${count[$state]:-0} + 1))
        if [[ $state == skipped || $state == not-run ]]; then
            printf '%-34s %s\n' "$name" "$state${reason_of[$name]:+  ${reason_of[$name]}}"
        else
            line=$(printf '%-34s %-8s' "$name" "$state")
            read -r took unit cpu _ <<<"$(cpu_of "$name")"
            printf '%s %6s %7s\n' "$line" "${took:+$took $unit}" "${cpu:+$cpu s}"
        fi
    done
    for state in passed failed stopped skipped not-run; do
        [[ ! -v "count[$state]" ]] || counts+=("${count[$state]} $state")
    done
    line=$(printf '%s, ' "${counts[@]}")
    echo "${line%, }"
    [[ -z $stopped_by ]] || echo "the run was stopped by SIG$(kill -l "$stopped_by")"
}
summary 2>/dev/null || true
for name in $planned; do state "$name"; done
[[ -z $stopped_by ]] || exit "$stopped_by"
for name in $planned; do [[ ${state_of[$name]} == passed ]] || exit 1; done
if ((make_status != 0)); then
    say "make-jobs: make failed (status $make_status), where every job passed" >&2
    exit 1
fi
