#!/usr/bin/env bash
# tools/script.sh's script_each, run by a small script of the test's own: each item's command
# gets the item for {}, its output goes to its own log, the script's ENDED function hears of
# each with its status and log, and $script_each_failed names the one that failed; with N at
# 2, no more than two of three items that wait run at once; and SIGTERM to the script while
# they run stops each (their own TERM traps run) before the script ends, with status 143,
# leaving no process of it running and nothing in its TMPDIR.
# usage: script_each_fans_out_and_stops.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(realpath "$1")
work_folder
mkdir "$work/tmp"
mkfifo "$work/go"
# Whatever a wrong script_each leaves running: the script, xargs's group, the items.
script='' xargs=''
trap 'left=$(cat "$work"/started-* 2>/dev/null) || true
      kill -KILL ${script:+"$script"} ${xargs:+"-$xargs"} $left 2>/dev/null || true
      rm -rf --one-file-system "${removed_at_exit[@]}"' EXIT

# The script: script_each N with the command and items given, ENDED printing what it hears.
cat >"$work/fan-out.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
source "$source/tools/script.sh"
at_once=\$1 items=()
shift
while [[ \$1 != -- ]]; do items+=("\$1"); shift; done
shift
ended() { echo "ended: \$1, \$2, \$4"; }
script_each "\$at_once" "$work/log-{}" ended "\$@" -- "\${items[@]}"
echo "failed: \${script_each_failed[*]}"
EOF

# Results: each log, each status, and the one that failed.
# shellcheck disable=SC2016 # expanded by the items' shell
out=$(TMPDIR=$work/tmp bash "$work/fan-out.sh" 0 a 'b c' 'd&e' -- \
    bash -c 'echo "out $1"; echo "err $1" >&2; [[ $1 != b* ]]' item {}) ||
    fail "script_each ended with status $?: $out"
for item in a 'b c' 'd&e'; do
    expect_equal "the log of $item" "out $item"$'\n'"err $item" "$(cat "$work/log-$item" 2>&1)"
done
expect_equal "what ENDED heard, sorted" "ended: a, 0, $work/log-a
ended: b c, 1, $work/log-b c
ended: d&e, 0, $work/log-d&e
failed: b c" "$(sort <<<"$out")"

# Items that record their PID, then wait for a line on the pipe go, and on TERM record that
# they were stopped.
# shellcheck disable=SC2016 # expanded by the items' shell
waiting=(bash -c 'trap "echo >\"$0/stopped-$1\"; exit 1" TERM; echo $$ >"$0/started-$1"; read -r _ <"$0/go"' "$work" {})
# started COUNT: waits, 20 s at the most, until COUNT items have started.
started() {
    local deadline=$((SECONDS + 20)) files
    shopt -s nullglob
    while files=("$work"/started-*); ((${#files[@]} < $1)); do
        ((SECONDS < deadline)) || fail "${#files[@]} items started, not $1, in 20 s"
        sleep 0.05
    done
    shopt -u nullglob
}

# At most two at once: with two started, xargs has started no third.
exec {go}<>"$work/go"
TMPDIR=$work/tmp bash "$work/fan-out.sh" 2 x y z -- "${waiting[@]}" >"$work/out" 2>&1 &
script=$!
started 2
# The script's one child is xargs, whose children are the items' shells (the files have no newline).
children=$(<"/proc/$script/task/$script/children")
xargs=${children%% *}
[[ $(<"/proc/$xargs/comm") == xargs ]] || fail "the script's child $xargs is no xargs"
read -r -a running <<<"$(<"/proc/$xargs/task/$xargs/children")"
((${#running[@]} == 2)) || fail "with N at 2, ${#running[@]} items run at once"
echo go >&"$go"; echo go >&"$go"; echo go >&"$go"
wait "$script" || fail "the script ended with status $?: $(cat "$work/out")"
script='' xargs=''
[[ $(grep -c '^ended: [xyz], 0, ' "$work/out") == 3 ]] || fail "not each item ended, and passed: $(cat "$work/out")"

# SIGTERM while they run.
rm -f "$work"/started-* "$work"/log-*
TMPDIR=$work/tmp bash "$work/fan-out.sh" 0 p q -- "${waiting[@]}" >"$work/out" 2>&1 &
script=$!
started 2
pids=$(cat "$work"/started-*)
kill -TERM "$script"
status=0
wait "$script" || status=$?
script=''
expect_equal "the status of the script sent SIGTERM" 143 "$status"
for item in p q; do
    [[ -e $work/stopped-$item ]] || fail "item $item was not sent TERM"
done
# Ended: gone, or a zombie of an init that has yet to reap it.
for pid in $pids; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    [[ ${stat##*) } == Z* ]] || fail "item PID $pid still runs after the script ended: $stat"
done
left=$(ls -A "$work/tmp")
[[ -z $left ]] || fail "the script left in its TMPDIR: $left"
# Nothing for the clean-up at exit to stop.
rm -f "$work"/started-*
