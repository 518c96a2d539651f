#!/usr/bin/env bash
# That a signal stops the long work at once, tried on a fresh clone of this checkout's commit:
# release/make sent SIGTERM to its PID alone once sbuild builds, and to its whole process group
# once the mmdebstrap that makes its first root runs apt; and .ci/on-debian.sh on CODENAME (by
# default the oldest supported release), once its mmdebstrap runs apt, sent SIGTERM to its PID
# alone. Each must exit, with a failing status,
# within 90 s, leaving nothing of it running, nothing in /tmp or /var/tmp and nothing more
# mounted. It runs them in PID and mount namespaces of its own, with /tmp and /var/tmp its own
# empty folders, so that what other work on the machine does there does not count, and what
# is left running shows. Prints how long each took to stop. Needs root.
# usage: bash .ci/stops-on-signal.sh [CODENAME]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 0 1 -- "$@"
script_needs_root
cd "$(dirname "$0")/.."
export LC_ALL=C

if [[ -z ${STOPS_ON_SIGNAL_ROOM:-} ]]; then
    script_temp_folder /var/tmp/countdown-signal-XXXXXX
    room=$script_folder
    mkdir "$room/trial-tmp" "$room/trial-var-tmp"
    git clone --quiet --no-hardlinks . "$room/countdown"
    STOPS_ON_SIGNAL_ROOM=$room script_run unshare --mount --propagation private --pid --fork --mount-proc \
        bash "$room/countdown/.ci/stops-on-signal.sh" "$@"
    exit
fi

# Inside: the first process of the PID namespace, so that whatever is left running is here.
# The release is looked up before /var/tmp, where this checkout lies, is covered.
codename=${1:-$(qa_supported_releases --oldest)}
# The room is in /var/tmp: it is reached through /mnt here.
mount --bind "$STOPS_ON_SIGNAL_ROOM" /mnt
room=/mnt
mount --bind "$room/trial-tmp" /tmp
mount --bind "$room/trial-var-tmp" /var/tmp
cd "$room/countdown"
export TMPDIR=/tmp
# The trials share no package cache with CI's other jobs: it may lie below the /tmp or /var/tmp
# that are the trials' own here.
unset COUNTDOWN_APT_CACHE
mounted=$(cut -d ' ' -f 5 /proc/self/mountinfo | sort)

# Prints, a line each, the processes here but this shell and the one that runs this:
# "PID COMMAND". Builtins only, so that it starts no process of its own.
others() {
    local stat line pid rest args
    for stat in /proc/[0-9]*/stat; do
        { IFS= read -r line <"$stat"; } 2>/dev/null || continue
        pid=${line%% *} rest=${line##*) }
        [[ $pid != 1 && $pid != "$BASHPID" && ${rest%% *} != Z ]] || continue
        args=()
        { mapfile -d '' -t args <"/proc/$pid/cmdline"; } 2>/dev/null || true
        echo "$pid ${args[*]:-?}"
    done
}

# Whether a process named UPPER runs with a process named LOWER (a glob) below it.
runs_below() {
    local upper=$1 lower=$2 stat line pid rest state ppid
    local -A parent_of comm_of
    for stat in /proc/[0-9]*/stat; do
        { IFS= read -r line <"$stat"; } 2>/dev/null || continue
        pid=${line%% *} rest=${line##*) }
        read -r state ppid _ <<<"$rest"
        [[ $state == Z ]] && continue
        parent_of[$pid]=$ppid
        comm_of[$pid]=${line#*(} comm_of[$pid]=${comm_of[$pid]%)*}
    done
    for pid in "${!comm_of[@]}"; do
        # shellcheck disable=SC2053 # a glob
        [[ ${comm_of[$pid]} == $lower ]] || continue
        while [[ -n ${parent_of[$pid]:-} ]]; do
            pid=${parent_of[$pid]}
            [[ ${comm_of[$pid]:-} != "$upper" ]] || return 0
        done
    done
    return 1
}

failures=()
# trial NAME pid|group UPPER LOWER COMMAND...: COMMAND, in a group of its own, once a process
# named UPPER runs LOWER below it, sent SIGTERM: to its PID alone, or to its group.
trial() {
    local name=$1 target=$2 upper=$3 lower=$4 pid timer began took status left waited started=$SECONDS
    shift 4
    echo "+ $name: $*"
    setsid "$@" >"$room/$name.log" 2>&1 &
    pid=$!
    # Making the chroot comes first: minutes.
    for ((waited = 0; waited < 1200; waited++)); do
        runs_below "$upper" "$lower" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 1
    done
    if ! runs_below "$upper" "$lower"; then
        if kill -0 "$pid" 2>/dev/null; then
            failures+=("$name: no $upper ran $lower within $waited s; its log ends: $(tail -n 5 "$room/$name.log")")
            kill -KILL -- "-$pid" 2>/dev/null || true
            wait "$pid" || true
        else
            status=0
            wait "$pid" || status=$?
            failures+=("$name: it ended with status $status after $((SECONDS - started)) s, before $upper ran $lower; its log ends: $(tail -n 10 "$room/$name.log")")
        fi
        return
    fi
    began=$EPOCHREALTIME
    if [[ $target == pid ]]; then kill -TERM "$pid"; else kill -TERM -- "-$pid"; fi
    # Whichever ends first: the command, or 90 s. A script gives its tools 20 s to stop, and
    # sbuild its chroot, unpacked, to clear; then it removes what is left.
    sleep 90 &
    timer=$!
    wait -n "$pid" "$timer" || true
    took=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    if kill -0 "$pid" 2>/dev/null; then
        failures+=("$name: still running 90 s after SIGTERM")
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    kill "$timer" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    wait "$timer" 2>/dev/null || true
    echo "$name: SIGTERM to its $target: exited with status $status in $took s"
    ((status != 0)) || failures+=("$name: exited with status 0 on SIGTERM")
    left=$(others)
    if [[ -n $left ]]; then
        failures+=("$name: left running: ${left//$'\n'/; }")
        while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done <<<"$left"
    fi
    left=$(find /tmp /var/tmp -mindepth 1 -maxdepth 1 -printf '%p ')
    if [[ -n $left ]]; then
        failures+=("$name: left $left")
        find /tmp /var/tmp -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system {} +
    fi
    left=$(comm -13 <(echo "$mounted") <(cut -d ' ' -f 5 /proc/self/mountinfo | sort) | paste -s -d ' ')
    [[ -z $left ]] || failures+=("$name: left mounted: $left")
}

trial release-make pid sbuild 'dpkg-buildpack*' bash release/make "$room/release-alone"
trial release-make-group group mmdebstrap apt-get bash release/make "$room/release-group"
trial "on-debian-$codename" pid mmdebstrap apt-get bash .ci/on-debian.sh checks "$codename"

if ((${#failures[@]})); then
    echo "not stopped as it should be:" >&2
    printf '  %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "each stopped, leaving nothing behind"
