#!/usr/bin/env bash
# tools/library.sh's readme_command and qa_expected, and tools/check-run-command.sh, which runs
# the README's run command, fed a fault each in a small tree made here: readme_command must
# refuse a README without the run command's marker, and one whose marker has no block after
# it, saying that it gives no run command; check-run-command.sh a README whose run command
# prints 1 2 3, naming what it began with; qa_expected (which reads the qa/ beside its own
# tools/, here a copy's) a qa/expected without the release and architecture's line, and one
# that gives it twice, naming the column, the release and the architecture. Each must take the
# same file put right.
# usage: lookups_name_what_they_lack.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$1
export LC_ALL=C
work_folder
tree=$work/tree
mkdir -p "$tree/tools" "$tree/qa"
set_up cp "$source/tools/library.sh" "$source/tools/script.sh" "$source/tools/check-run-command.sh" "$tree/tools/"

# refused WHAT MESSAGE COMMAND...: COMMAND must fail, saying MESSAGE.
refused() {
    local said
    if said=$(cd "$tree" && timeout 60 "${@:3}" 2>&1); then fail "$1: accepted, saying: $said"; fi
    grep -qF -- "$2" <<<"$said" || fail "$1: refused, but did not say '$2': $said"
    echo "refused $1: $(grep -F -- "$2" <<<"$said")"
}
# accepted WHAT EXPECTED COMMAND...: COMMAND must pass, its output's last line EXPECTED.
accepted() {
    local said
    said=$(cd "$tree" && timeout 60 "${@:3}" 2>&1) || fail "$1: refused, saying: $said"
    expect_equal "$1" "$2" "${said##*$'\n'}"
    echo "accepted $1: $2"
}
# A lookup, called as a script of the tree calls it.
lookup=(bash -c 'source tools/library.sh && "$@"' lookup)

# A README whose run command is COMMAND, with what is before its marker (MARKER) and between
# the marker and its block (BETWEEN) as a README has it.
readme() {
    # shellcheck disable=SC2016 # the backquotes are Markdown's
    printf '# countdown\n\n%s\n%s```sh\n%s\n```\n\n<!-- test command -->\n```sh\necho test\n```\n' \
        "$1" "$2" "$3" >"$tree/README.md"
}
marker='<!-- run command: the tests run the block below -->'
readme '' '' 'seq 10 -1 1'
refused "a README without the run command's marker" "README.md gives no run command" "${lookup[@]}" readme_command run README.md
readme "$marker" $'Build and run it:\n\n' ''
refused "a README whose marker has no block after it" "README.md gives no run command" "${lookup[@]}" readme_command run README.md
readme "$marker" $'Build and run it:\n\n' 'seq 10 -1 1'
accepted "the README's run command" "seq 10 -1 1" "${lookup[@]}" readme_command run README.md

readme "$marker" '' "printf '1\n2\n3\n'"
refused "a run command that prints 1 2 3" "began its output with '1 2 3 ', not '10 9 8 '" \
    bash tools/check-run-command.sh .
readme "$marker" '' 'seq 10 -1 1'
accepted "a run command that counts down" "the README's run command built the countdown and it began 10 9 8" \
    bash tools/check-run-command.sh .

# qa/expected with its header and the LINES given.
expected() {
    printf '# What the tests expect.\n# release  arch   max-bytes  pie\n' >"$tree/qa/expected"
    printf '%s\n' "$@" >>"$tree/qa/expected"
}
expected "bookworm i386 690000 yes" "trixie amd64 710000 yes"
refused "qa/expected without bookworm amd64's line" "qa/expected gives no max-bytes for bookworm on amd64" \
    "${lookup[@]}" qa_expected max-bytes bookworm amd64
expected "bookworm amd64 700000 yes" "bookworm i386 690000 yes" "bookworm amd64 700000 yes"
refused "qa/expected with bookworm amd64's line twice" "qa/expected gives max-bytes for bookworm on amd64 more than once" \
    "${lookup[@]}" qa_expected max-bytes bookworm amd64
expected "bookworm amd64 700000 yes" "bookworm i386 690000 yes"
accepted "qa/expected's max-bytes for bookworm amd64" 700000 "${lookup[@]}" qa_expected max-bytes bookworm amd64
