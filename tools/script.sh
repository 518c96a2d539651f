#!/usr/bin/env bash
# What each script of release/, tools/, .ci/ and bench/ does first, sourced right after its
# `set -euo pipefail`, before it looks at its arguments or does anything: tools/library.sh's
# functions (script_args, which reads the arguments, and the lookups), and these:
#   script_needs_root
#       stops at once unless run as root, naming the command to run instead.
#   script_temp_folder [TEMPLATE]
#       makes a folder (mktemp -d TEMPLATE), named then in $script_folder, points TMPDIR into it,
#       so that what the tools run here leave in their temporary folders goes with it.
#   script_run COMMAND...   /   script_background COMMAND...  (then $! is its PID)
#       runs COMMAND, a program, in a process group of its own, waiting for it or not.
#   script_each N LOG ENDED COMMAND... -- ITEM...
#       runs COMMAND, a program, once for each ITEM, with every {} in its arguments and in LOG
#       replaced by the ITEM, its output in LOG: through xargs, at most N at once (0: all), in
#       one process group of their own, as script_background starts it. As each ends, calls
#       the function ENDED with the ITEM, its status, its seconds and its LOG; at the end,
#       $script_each_failed lists those that failed, in the order that they ended.
#   script_subshell
#       first in a function run in the background, which then does the same on its exit.
# On exit, and at once on HUP, INT or TERM, whether sent to the script or to its group: what
# script_run and script_background started is sent TERM, and whatever else of the script's
# still runs; it is waited for (KILL after 20 s); only then are the folders removed, and then
# a function script_at_exit, where the script defines one, is given the status. A signal
# exits with 128 and its number. A script sets no EXIT trap of its own.
# usage: source "$(dirname "$0")/../tools/script.sh"   (in a script; it is not run)
script_argv=("$@")
# shellcheck source=library.sh
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
script_folders=() script_jobs=()

script_needs_root() {
    ((EUID == 0)) && return
    # printf with no arguments would still print its format once: " ''".
    echo "$script_name needs root: run it as: sudo bash $0${script_argv[*]+$(printf ' %q' "${script_argv[@]}")}" >&2
    exit 1
}

# shellcheck disable=SC2120 # the template is for those that need one
script_temp_folder() {
    script_folder=$(mktemp -d ${1:+"$1"})
    script_folders+=("$script_folder")
    # The users of sbuild's and mmdebstrap's namespaces pass through to what they unpack.
    chmod 711 "$script_folder"
    mkdir -m 1777 "$script_folder/tmp"
    export TMPDIR=$script_folder/tmp
}

# setsid makes COMMAND the leader of a new group: the background child is no leader itself.
script_background() {
    setsid "$@" &
    script_jobs+=("$!")
}
script_run() {
    script_background "$@"
    wait "$!"
}

# xargs schedules the items. Each item's line on the pipe, "INDEX STATUS SECONDS", is one short
# write, so that the lines of items that end together never mix.
script_each() {
    local at_once=$1 log=$2 ended=$3 each_command=() each_items folder xargs index status seconds
    shift 3
    while [[ $1 != -- ]]; do each_command+=("$1"); shift; done
    shift
    each_items=("$@") script_each_failed=()
    folder=$(mktemp -d)
    script_folders+=("$folder")
    mkfifo "$folder/ended"
    for index in "${!each_items[@]}"; do printf '%s\0%s\0' "$index" "${each_items[index]}"; done >"$folder/items"
    # The pipe first: should the list not open, the loop below reads its end at once.
    # shellcheck disable=SC2016 # for the shell that runs each item
    setsid xargs -0 -r -n 2 -P "$at_once" bash -c 'log=$1 index=${*: -2:1} item=${*: -1} status=0
        set -- "${@:2:$#-3}"
        "${@//\{\}/"$item"}" >"${log//\{\}/"$item"}" 2>&1 || status=$?
        echo "$index $status $SECONDS"' script_each "$log" "${each_command[@]}" >"$folder/ended" <"$folder/items" &
    xargs=$!
    script_jobs+=("$xargs")
    while read -r index status seconds; do
        ((status == 0)) || script_each_failed+=("${each_items[index]}")
        "$ended" "${each_items[index]}" "$status" "$seconds" "${log//\{\}/"${each_items[index]}"}"
    done <"$folder/ended"
    wait "$xargs" || { echo "$script_name: xargs ended with status $? before every item had" >&2; return 1; }
}

# Prints the processes below the shell PID, a line each: "PID GROUP STATE", and the members
# of the jobs' groups, which may have lost their parents.
script_descendants() {
    local root=$1 stat line pid rest ppid group state
    local -A children_of group_of state_of
    for stat in /proc/[0-9]*/stat; do
        { IFS= read -r line <"$stat"; } 2>/dev/null || continue
        pid=${line%% *} rest=${line##*) }
        read -r state ppid group _ <<<"$rest"
        children_of[$ppid]+=" $pid" group_of[$pid]=$group state_of[$pid]=$state
    done
    local -A below=()
    local next=("$root")
    while ((${#next[@]})); do
        pid=${next[-1]}
        unset 'next[-1]'
        for pid in ${children_of[$pid]:-}; do
            # Not the subshell that reads the list.
            [[ $pid != "$BASHPID" ]] || continue
            below[$pid]=1
            next+=("$pid")
        done
    done
    for pid in "${!group_of[@]}"; do
        if [[ -n ${below[$pid]:-} || ($pid != "$BASHPID" && " ${script_jobs[*]} " == *" ${group_of[$pid]} "*) ]]; then
            echo "$pid ${group_of[$pid]} ${state_of[$pid]}"
        fi
    done
}

# Those still running: any in SIGNAL's reach gets SIGNAL. TERM reaches the jobs' groups and
# what shares this shell's group; what a script below started is that script's to stop.
script_signal_remaining() {
    local signal=$1 own_group remaining pid group state found=1 shell=$BASHPID
    own_group=$(sed 's/.*) //' "/proc/$shell/stat" | cut -d ' ' -f 3)
    remaining=$(script_descendants "$shell")
    while read -r pid group state; do
        [[ -n $pid && $state != Z ]] || continue
        found=0
        if [[ $signal == KILL || $group == "$own_group" || " ${script_jobs[*]} " == *" $group "* ]]; then
            kill -s "$signal" "$pid" 2>/dev/null
        fi
    done <<<"$remaining"
    return "$found"
}

# What a stopped tool left mounted below the folders (disorderfs, whose daemon leaves its
# group) is let go lazily first, so that the folders can go.
script_remove_folders() {
    local folder mounts mount
    for folder in "${script_folders[@]}"; do
        mounts=$(awk -v below="$folder/" 'index($2, below) == 1 { print $2 }' /proc/mounts | sort -r)
        for mount in $mounts; do umount --lazy "$mount" || true; done
    done
    rm -rf --one-file-system -- "${script_folders[@]}"
}

script_exit() {
    local status=$? deadline=$((SECONDS + 20)) children=
    trap '' HUP INT TERM
    set +e
    # Most scripts start nothing that outlives a command; they need not look.
    { read -r children <"/proc/$BASHPID/task/$BASHPID/children"; } 2>/dev/null
    if { ((${#script_jobs[@]})) || [[ -n $children ]]; } &&
        script_signal_remaining TERM; then
        while ((SECONDS < deadline)) && script_signal_remaining 0; do sleep 0.1; done
        script_signal_remaining KILL
        wait
    fi
    ((${#script_folders[@]} == 0)) || script_remove_folders
    # A script's own last words, such as how long it took, given its status.
    ! declare -F script_at_exit >/dev/null || script_at_exit "$status"
    exit "$status"
}
script_traps() {
    local signal
    trap script_exit EXIT
    for signal in HUP INT TERM; do
        # shellcheck disable=SC2064 # the signal's number, now
        trap "trap '' HUP INT TERM; exit $((128 + $(kill -l "$signal")))" "$signal"
    done
}
script_traps
# First in a function that the script runs in the background (FUNCTION &), so that it too
# stops what it started, and waits for it, when it ends; the folders stay for the script.
script_subshell() {
    script_folders=() script_jobs=()
    script_traps
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    script_args 0 0 -- "$@"
    script_usage_error "it is sourced by the scripts, not run"
fi
