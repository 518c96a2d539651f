#!/usr/bin/env bash
# Runs a table of jobs, each as soon as every job it needs has passed, as many side by side as
# the machine's CPUs and memory allow, in the table's order: none starts before an earlier one
# that waits for room. The table has a job a line, "#" lines and blank ones aside: its name,
# the jobs it needs (comma-separated, "-" for none), its weight (about how many CPUs it keeps
# busy) and its command, the rest of the line, which bash runs in the checkout. Each job runs
# in a session and process group of its own, with no input, writing LOG_DIR/NAME.log; a job
# whose need failed or was skipped is skipped, and named. LOG_DIR/NAME.status says how each
# ended: its command's exit status, written by the shell that waited for it as soon as it
# ended, else what ended that shell, or skipped, stopped or not-run; the summary and the
# runner's own status are read from those files, as .ci/jobs-verdict.sh reads them. Once the
# last has ended, or when the run is stopped, by a signal or its own failure, every job still
# running gets TERM, its whole group, and KILL after a grace of JOBS_GRACE seconds (60 by
# default, above the 20 s in which a script of the tree stops its own work and then clears
# up); the run waits for each, then prints a table of every job, its status, its time and the
# CPU time it took.
# A job still running after JOBS_LIMIT seconds (2700, 45 minutes, by default) fails, stopped
# like that, so that one that hangs shows its log rather than outlast CI's own time limit.
# Where JOBS_TMP names a folder, the run makes one of its own there, in which each job gets a
# TMPDIR of its own, as open as /tmp, which goes once the job has ended, with whatever is still
# mounted there, so that what a stopped job's tools leave in their temporary folders goes too.
# A run first removes what the previous run in LOG_DIR wrote there, and nothing else. The
# slots, in weight, are half as many again as the CPUs this process may use, since jobs wait
# on the network and the disk too, or fewer where the memory available gives less than 1 GiB
# a slot; JOBS_SLOTS sets them.
#   --list       prints the jobs, a line each: the name, then the jobs it needs
#   --plan       checks the table (names, needs, weights, no job needing itself) and stops
#   --only NAME  runs the jobs named and what they need, and no others
# Exits 0 when every job run passed, 1 when one failed or was skipped, 128 and the signal's
# number when a signal stopped the run, 2 on wrong arguments.
# usage: bash .ci/jobs.sh TABLE LOG_DIR [--list | --plan | --only NAME...]
set -euo pipefail

usage() { echo "usage: bash .ci/jobs.sh TABLE LOG_DIR [--list | --plan | --only NAME...]"; }
case ${1:-} in -h | --help) usage; exit 0 ;; esac
(($# >= 2)) || { usage >&2; exit 2; }
table=$1 log_dir=$2
[[ $table != -* && $log_dir != -* ]] || { usage >&2; exit 2; }
shift 2
mode=run only=()
case ${1:-} in
    '') ;;
    --list | --plan) mode=${1#--}; (($# == 1)) || { usage >&2; exit 2; } ;;
    --only) shift; (($#)) || { usage >&2; exit 2; }; only=("$@") ;;
    *) usage >&2; exit 2 ;;
esac
[[ -f $table ]] || { echo "jobs: no table at $table" >&2; exit 2; }

# The table, read into arrays indexed by the job's name, in the table's order.
names=()
declare -A needs_of weight_of command_of
problems=()
while read -r name needs weight command; do
    [[ -n $name && $name != \#* ]] || continue
    if [[ ! $name =~ ^[a-z0-9][a-z0-9.-]*$ ]]; then
        problems+=("job name '$name': lower-case letters, digits, '.' and '-' only")
    elif [[ -v "command_of[$name]" ]]; then
        problems+=("job $name is in the table twice")
    fi
    [[ $weight =~ ^[1-9][0-9]*$ ]] || problems+=("job $name: weight '$weight' is not a positive number")
    [[ -n $command ]] || problems+=("job $name has no command")
    names+=("$name")
    needs_of[$name]=${needs//,/ }
    [[ $needs != - ]] || needs_of[$name]=
    weight_of[$name]=$weight
    command_of[$name]=$command
done <"$table"
((${#names[@]})) || problems+=("$table holds no job")
for name in "${names[@]}"; do
    for need in ${needs_of[$name]}; do
        [[ -v "command_of[$need]" ]] || problems+=("job $name needs $need, which the table lacks")
    done
done
# No cycle: jobs whose needs are all placed are placed, until none is left or none can be.
declare -A placed
progress=true
while $progress; do
    progress=false
    for name in "${names[@]}"; do
        [[ -z ${placed[$name]:-} ]] || continue
        ready=true
        for need in ${needs_of[$name]}; do
            [[ -n ${placed[$need]:-} || ! -v "command_of[$need]" ]] || { ready=false; break; }
        done
        if $ready; then placed[$name]=1; progress=true; fi
    done
done
for name in "${names[@]}"; do
    [[ -n ${placed[$name]:-} ]] || problems+=("job $name needs itself, through: ${needs_of[$name]}")
done
if ((${#problems[@]})); then
    echo "jobs: the table $table cannot be run:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi

if [[ $mode == list ]]; then
    for name in "${names[@]}"; do
        echo "$name${needs_of[$name]:+ ${needs_of[$name]}}"
    done
    exit 0
fi

# The jobs to run: all, or those named and, through their needs, what they need.
declare -A wanted
if ((${#only[@]})); then
    unknown=()
    for name in "${only[@]}"; do
        [[ -v "command_of[$name]" ]] || unknown+=("$name")
    done
    if ((${#unknown[@]})); then
        echo "jobs: no such job: ${unknown[*]}; the jobs are: ${names[*]}" >&2
        exit 2
    fi
    add() {
        local need
        [[ -z ${wanted[$1]:-} ]] || return 0
        wanted[$1]=1
        for need in ${needs_of[$1]}; do add "$need"; done
    }
    for name in "${only[@]}"; do add "$name"; done
else
    for name in "${names[@]}"; do wanted[$name]=1; done
fi
run=()
for name in "${names[@]}"; do
    [[ -z ${wanted[$name]:-} ]] || run+=("$name")
done

if [[ $mode == plan ]]; then
    echo "the plan holds ${#run[@]} jobs: ${run[*]}"
    exit 0
fi

# The slots: half as many again as the CPUs this process may run on, fewer where memory is short.
if [[ -n ${JOBS_SLOTS:-} ]]; then
    [[ $JOBS_SLOTS =~ ^[1-9][0-9]*$ ]] || { echo "jobs: JOBS_SLOTS is not a positive number" >&2; exit 2; }
    slots=$JOBS_SLOTS
else
    cpus=$(nproc)
    slots=$((cpus + (cpus + 1) / 2))
    available=$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo)
    by_memory=$((available / 1048576))
    ((by_memory >= slots)) || slots=$((by_memory > 0 ? by_memory : 1))
fi
grace=${JOBS_GRACE:-60} limit=${JOBS_LIMIT:-2700}
[[ $grace =~ ^[0-9]+$ ]] || { echo "jobs: JOBS_GRACE is not a number of seconds" >&2; exit 2; }
[[ $limit =~ ^[1-9][0-9]*$ ]] || { echo "jobs: JOBS_LIMIT is not a number of seconds" >&2; exit 2; }

# What the previous run wrote here goes; what this one writes is listed as it goes.
mkdir -p "$log_dir"
log_dir=$(cd "$log_dir" && pwd)
written=$log_dir/.written-by-jobs
if [[ -f $written ]]; then
    while IFS= read -r file; do
        # Only the files this runner names so.
        [[ ($file == *.log || $file == *.status) && $file != */* ]] && rm -f -- "$log_dir/$file"
    done <"$written"
fi
: >"$written"

declare -A status_of took_of pid_of began_of
running=() used=0 stopping=
begun=$SECONDS
# record NAME STATUS: how the job ended, in LOG_DIR/NAME.status; recorded NAME: what is there.
record() { echo "$2" >"$log_dir/$1.status"; }
recorded() { cat "$log_dir/$1.status" 2>/dev/null || true; }
# The job's state for what it recorded: passed for 0 alone.
state_for() {
    case $1 in
        0) echo passed ;;
        skipped | stopped | not-run) echo "$1" ;;
        *) echo failed ;;
    esac
}
for name in "${run[@]}"; do
    status_of[$name]=waiting
    echo "$name.status" >>"$written"
    record "$name" not-run
done

# Removes the job's TMPDIR, lazily unmounting first whatever is mounted there (FUSE file
# systems, say, whose daemons leave the job's process group).
clean_tmp() {
    local dir mounts mount
    [[ -n $tmp_base ]] || return 0
    dir=$tmp_base/$1
    [[ -e $dir ]] || return 0
    mounts=$(awk -v dir="$dir/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r)
    for mount in $mounts; do umount --lazy "$mount" || true; done
    rm -rf --one-file-system "$dir" || echo "jobs: could not remove all of $dir"
}

# Stops every job still running: TERM to its group, then KILL to what is left after the grace,
# and waits for each.
stop_all() {
    local name deadline alive
    ((${#running[@]})) || return 0
    echo "stopping: ${running[*]}"
    for name in "${running[@]}"; do kill -TERM -- "-${pid_of[$name]}" 2>/dev/null || true; done
    deadline=$((SECONDS + grace))
    while :; do
        alive=()
        for name in "${running[@]}"; do
            ! kill -0 -- "-${pid_of[$name]}" 2>/dev/null || alive+=("$name")
        done
        if ((${#alive[@]} == 0 || SECONDS >= deadline)); then break; fi
        # Polled: a group has no event to wait for once its leader has gone.
        sleep 0.2
    done
    for name in "${alive[@]}"; do
        echo "still running after $grace s, killed: $name"
        kill -KILL -- "-${pid_of[$name]}" 2>/dev/null || true
    done
    for name in "${running[@]}"; do
        wait "${pid_of[$name]}" 2>/dev/null || true
        status_of[$name]=stopped
        record "$name" stopped
        took_of[$name]=$((SECONDS - ${began_of[$name]}))
        clean_tmp "$name"
    done
    running=() used=0
}

# The CPU seconds, user and system, of what the job ran: the last of the three lines that end
# its log, the heading and what bash's times said, "1m2.5s 0m3.25s", the job's shell's and then
# its children's.
cpu_of() {
    [[ -f $log_dir/$1.log ]] || return 0
    tail -n 3 "$log_dir/$1.log" | awk 'NR == 1 && $0 != "cpu time, user and system:" { exit }
        NR == 3 {
            for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
            printf "%d s", total + 0.5
        }'
}

summary() {
    local name counts=() state
    declare -A count
    echo "=== the jobs, in $((SECONDS - begun)) s, logs in $log_dir:"
    printf '%-34s %-8s %6s %7s\n' job status time cpu
    for name in "${run[@]}"; do
        state=${status_of[$name]}
        count[$state]=$((${count[$state]:-0} + 1))
        printf '%-34s %-8s %6s %7s\n' "$name" "$state" "${took_of[$name]:+${took_of[$name]} s}" "$(cpu_of "$name")"
    done
    for state in passed failed skipped stopped not-run; do
        [[ ! -v "count[$state]" ]] || counts+=("${count[$state]} $state")
    done
    local joined
    joined=$(IFS=,; echo "${counts[*]}")
    echo "${joined//,/, }"
}

on_signal() {
    # Once: a signal to the group reaches the runner twice where .ci/run passes it on.
    [[ -z $stopping ]] || return 0
    stopping=$2
    echo "the run got SIG$1: stopping every job"
    stop_all
}
trap 'on_signal TERM 143' TERM
trap 'on_signal INT 130' INT
trap 'on_signal HUP 129' HUP
# However the runner itself ends, nothing it started runs on, nor its temporary folder stays.
tmp_base=
trap 'stop_all; [[ -z $tmp_base ]] || rm -rf --one-file-system "$tmp_base"' EXIT
if [[ -n ${JOBS_TMP:-} ]]; then
    tmp_base=$(mktemp -d "$JOBS_TMP/jobs-XXXXXX")
    # Where the users of sbuild's and autopkgtest's namespaces can reach their folders.
    chmod 755 "$tmp_base"
fi

echo "running ${#run[@]} jobs in $slots slots; logs in $log_dir"
# Runs a job's command, records its status at once, then ends its log with the CPU time it
# took, its own and what it waited for: on a machine of few CPUs, that is what the run's time
# comes to.
# shellcheck disable=SC2016 # expanded by the bash that runs the job
with_cpu_time='bash -c "$1" && status=0 || status=$?; echo "$status" >"$2"
    echo "cpu time, user and system:"; times; exit $status'
start() {
    local name=$1 log=$log_dir/$1.log
    echo "$name.log" >>"$written"
    local tmp=()
    if [[ -n $tmp_base ]]; then
        mkdir -m 1777 "$tmp_base/$name"
        tmp=(env "TMPDIR=$tmp_base/$name")
    fi
    # setsid: a session and process group of its own, so that a signal reaches all it started.
    # timeout signals the whole group when the limit is up.
    "${tmp[@]}" setsid timeout --kill-after="$grace" "$limit" bash -c "$with_cpu_time" \
        "$name" "${command_of[$name]}" "$log_dir/$name.status" >"$log" 2>&1 </dev/null &
    pid_of[$name]=$!
    began_of[$name]=$SECONDS
    running+=("$name")
    used=$((used + weight_of[$name]))
    status_of[$name]=running
    echo "started $name: $log"
}

while [[ -z $stopping ]]; do
    # Skip what can no longer run, start what can.
    blocked=false
    for name in "${run[@]}"; do
        [[ ${status_of[$name]} == waiting ]] || continue
        ready=true
        for need in ${needs_of[$name]}; do
            case ${status_of[$need]} in
                passed) ;;
                failed | skipped | stopped)
                    status_of[$name]=skipped
                    record "$name" skipped
                    echo "skipped $name: it needs $need, which ${status_of[$need]}"
                    ready=false; break ;;
                *) ready=false ;;
            esac
        done
        $ready || continue
        weight=${weight_of[$name]}
        ((weight <= slots)) || weight=$slots
        # In the table's order: a job that must wait for room keeps those after it waiting, so
        # that light jobs do not pass a heavy one until the run ends with it alone.
        if ! $blocked && ((used == 0 || used + weight <= slots)); then start "$name"; else blocked=true; fi
    done
    ((${#running[@]})) || break
    status=0 ended=
    # Once reaped, a job that a signal killed is one that wait -n knows no more (bash 5.2), and
    # waits past: one that is gone has its status from wait.
    for name in "${running[@]}"; do
        ! kill -0 "${pid_of[$name]}" 2>/dev/null || continue
        ended=${pid_of[$name]}
        wait "$ended" || status=$?
        break
    done
    if [[ -z $ended ]]; then
        pids=()
        for name in "${running[@]}"; do pids+=("${pid_of[$name]}"); done
        # A signal ends the wait early: its trap stops the jobs, and the loop ends.
        wait -n -p ended "${pids[@]}" || status=$?
    fi
    [[ -z $stopping ]] || break
    [[ -n ${ended:-} ]] || continue
    for name in "${running[@]}"; do [[ ${pid_of[$name]} != "$ended" ]] || break; done
    took_of[$name]=$((SECONDS - ${began_of[$name]}))
    left=()
    for other in "${running[@]}"; do [[ $other == "$name" ]] || left+=("$other"); done
    running=("${left[@]}")
    used=$((used - weight_of[$name]))
    ((used >= 0)) || used=0
    # What the job left running in its group goes with it, and its TMPDIR.
    kill -TERM -- "-$ended" 2>/dev/null || true
    clean_tmp "$name"
    # What the job's shell recorded, but where it recorded nothing, or passed and then failed
    # itself, as timeout does when the limit is up: what the wait saw then.
    job_status=$(recorded "$name")
    if [[ ! $job_status =~ ^[0-9]+$ ]] || ((job_status == 0 && status != 0)); then
        job_status=$status
        ((job_status != 0)) || job_status=unrecorded
        record "$name" "$job_status"
    fi
    status_of[$name]=$(state_for "$job_status")
    if [[ ${status_of[$name]} == passed ]]; then
        echo "passed $name, in ${took_of[$name]} s: $log_dir/$name.log"
    else
        [[ $job_status != 124 ]] || echo "$name was still running after $limit s: stopped" >>"$log_dir/$name.log"
        echo "FAILED $name (status $job_status), in ${took_of[$name]} s; the end of $log_dir/$name.log:"
        tail -n 40 "$log_dir/$name.log" | sed 's/^/    /'
    fi
done

stop_all
# From here on, what the jobs recorded.
for name in "${run[@]}"; do status_of[$name]=$(state_for "$(recorded "$name")"); done
summary
failed=() skipped=()
for name in "${run[@]}"; do
    case ${status_of[$name]} in
        failed | stopped) failed+=("$name") ;;
        skipped | not-run) skipped+=("$name") ;;
    esac
done
((${#failed[@]} == 0)) || echo "failed: ${failed[*]}"
((${#skipped[@]} == 0)) || echo "skipped: ${skipped[*]}"
echo "logs in $log_dir"
[[ -z $stopping ]] || exit "$stopping"
((${#failed[@]} + ${#skipped[@]} == 0)) || exit 1
