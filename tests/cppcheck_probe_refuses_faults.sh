#!/usr/bin/env bash
# .ci/cppcheck-probe.sh, the lint gate's probe of .ci/cppcheck-options.sh, run in copies of
# the tree with a cppcheck made here first on PATH: one that answers --version and --help
# alone, its help offering --check-level or not, so that the probe's every branch runs
# whatever cppcheck this machine has, or none. It must pass the tree's options, say "SKIPPED:"
# and pass where the help offers no --check-level, and refuse, naming the fault, options that
# read the help through a reader that leaves at its first match (under pipefail, the
# stand-in's long help then ends by SIGPIPE, and --check-level goes missing), and options that
# never add --check-level=exhaustive.
# usage: cppcheck_probe_refuses_faults.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(cd "$1" && pwd)
export LC_ALL=C
work_folder

# make_cppcheck VERSION OPTION...: a cppcheck in $work/VERSION whose help names the OPTIONs, the
# help in one write, so that it alone, however early its reader leaves, never meets SIGPIPE.
make_cppcheck() {
    local version=$1 help='Cppcheck - A tool for static C/C++ code analysis\n\nOptions:\n' option
    shift
    for option; do help+="    $option\n"; done
    mkdir "$work/$version"
    cat >"$work/$version/cppcheck" <<EOF
#!/usr/bin/env bash
case \${1:-} in
    --version) echo 'Cppcheck $version' ;;
    --help) printf '$help' ;;
    *) echo "a cppcheck that answers --version and --help alone, not: \$*" >&2; exit 2 ;;
esac
EOF
    chmod +x "$work/$version/cppcheck"
}
make_cppcheck 2.13.0 --enable=all --inconclusive --check-level=exhaustive
make_cppcheck 2.10 --enable=all --inconclusive

# The faults, planted on purpose: an early reader, whose grep -q leaves at the first match, so
# that under pipefail cppcheck's SIGPIPE may fail the pipe and the option go missing by chance;
# and a reader that never adds the option.
cat >"$work/early-reader.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
echo --enable=all
if cppcheck --help | grep -q -- --check-level; then
    echo --check-level=exhaustive
fi
EOF
printf '%s\n' '#!/usr/bin/env bash' 'echo --enable=all' >"$work/never-added.sh"

# CASE | CPPCHECK's version | .ci/cppcheck-options.sh: "tree" or a file of $work | STATUS |
# what the probe must say
cases='
the options as they are | 2.13.0 | tree            | 0 | Cppcheck 2.13.0 gets: --enable=all
no --check-level        | 2.10   | tree            | 0 | SKIPPED: Cppcheck 2.10 has no --check-level
an early reader         | 2.13.0 | early-reader.sh | 1 | the cppcheck options depend on how cppcheck'"'"'s help is read
--check-level never added | 2.13.0 | never-added.sh | 1 | the cppcheck options leave out --check-level=exhaustive, which Cppcheck 2.13.0 takes
'
trim() { local text=$1; text=${text#"${text%%[! ]*}"}; echo "${text%"${text##*[! ]}"}"; }
tried=0
while IFS='|' read -r name version options expected_status expected; do
    [[ -n $name ]] || continue
    name=$(trim "$name") version=$(trim "$version") options=$(trim "$options")
    expected_status=$(trim "$expected_status") expected=$(trim "$expected")
    tree=$work/tree-$tried
    set_up bash "$lib/copy_source.sh" "$source" "$tree"
    [[ $options == tree ]] || set_up cp "$work/$options" "$tree/.ci/cppcheck-options.sh"
    status=0
    said=$(PATH="$work/$version:$PATH" bash "$tree/.ci/cppcheck-probe.sh" 2>&1) || status=$?
    ((status == expected_status)) || fail "$name: status $status, not $expected_status: $said"
    [[ $said == *"$expected"* ]] || fail "$name: the probe did not say '$expected', but: $said"
    echo "$name: status $status: ${said//$'\n'/ | }"
    tried=$((tried + 1))
done <<<"$cases"
((tried == 4)) || broken "$tried cases tried, not 4"
