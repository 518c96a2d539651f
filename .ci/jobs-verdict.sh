#!/usr/bin/env bash
# CI's verdict on a run of .ci/jobs.sh, from the status each job left in LOG_DIR/NAME.status
# alone, not from what the runner said of them: passes when each says 0; fails naming each job
# whose status says otherwise (its command's exit status, or skipped, stopped or not-run), and
# when LOG_DIR holds no status at all. .ci/run gives it the last word.
# usage: bash .ci/jobs-verdict.sh LOG_DIR
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 1 -- "$@"
log_dir=$1
export LC_ALL=C
[[ -d $log_dir ]] || { echo "ci: no folder $log_dir, where the jobs leave their status" >&2; exit 1; }
names=$(find "$log_dir" -maxdepth 1 -name '*.status' -printf '%f\n' | sed 's/\.status$//' | sort)
[[ -n $names ]] || { echo "ci: no job left its status in $log_dir: none ran" >&2; exit 1; }
not_passed=()
while IFS= read -r name; do
    status=$(cat -- "$log_dir/$name.status")
    case $status in
        0) ;;
        '') not_passed+=("$name: nothing") ;;
        *[!0-9]*) not_passed+=("$name: $status") ;;
        *) not_passed+=("$name: status $status") ;;
    esac
done <<<"$names"
if ((${#not_passed[@]})); then
    echo "ci: not every job passed, by the status each left in $log_dir:" >&2
    joined=$(printf '%s, ' "${not_passed[@]}")
    echo "  ${joined%, }" >&2
    exit 1
fi
echo "ci: all $(wc -l <<<"$names") jobs passed, by the status each left in $log_dir"
