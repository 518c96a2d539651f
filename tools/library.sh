#!/usr/bin/env bash
# The functions that every script (through tools/script.sh) and every shell test (through
# tests/lib/prelude.sh) shares. Sourcing it only defines them: it sets no trap and starts
# nothing, so that a test keeps its own traps.
#   script_args MIN MAX [OPTION...] -- "$@"
#       --help prints the header comment of the script or test and exits 0; fewer than MIN
#       arguments, more than MAX (- for any number), or a first one that begins with "-" and is
#       none of the OPTIONs, print the usage lines of that header on standard error and exit 2.
# The lookups, each printing its answer, or failing (status 1) with a line on standard error
# that names what is wrong; call them as x=$(lookup ...), which stops a script under set -e:
#   qa_architectures [--released | --on CODENAME | --against CODENAME | ARCH COLUMN]
#       qa/architectures: every architecture it names, a line each; with --released, those that
#       the release is made for; with --on, those that it says the Debian release CODENAME has
#       in the archive; with --against, nothing where the architectures on standard input, a
#       line each, the archive's of CODENAME, are those, or else it fails naming each that
#       differs (and, for the newest stable release, each that it does not name at all); with
#       ARCH and a COLUMN (runs, qemu-cpu, released or releases), that column of ARCH's line,
#       or it fails naming ARCH.
#   qa_supported_releases [--oldest | --newest-stable]
#       qa/debian-releases: its releases, oldest first, "CODENAME NUMBER" a line each, where the
#       testing release's NUMBER is "testing", or it fails naming the lines that are not so;
#       with --oldest, the oldest one's codename alone, with --newest-stable, the codename of
#       the newest that has a number.
#   qa_expected COLUMN [CODENAME ARCH]
#       qa/expected: COLUMN for that release and architecture, by default this machine's
#       release and the architecture that DEB_HOST_ARCH names (or else this machine's), or it
#       fails naming what it lacks or gives more than once. A value may be "unmeasured", for a
#       line added before its figures were measured: the tests that read it then print what
#       they measure and do not fail on it.
#   news_version SOURCE_DIR
#       NEWS's newest entry, from its first line, as "VERSION YYYY-MM-DD"; for a release still
#       to come, "VERSION unreleased", which builds but is not released (release/make refuses
#       it). NEWS is where the version and the day are set: the build, the manual page and the
#       release's scripts take them from there, and debian/changelog's latest entry, written for
#       the release, repeats them (a Debian revision of that version, dated that day or later),
#       as release/make checks.
#   readme_command run|test README
#       the command in the fenced block after README's line "<!-- NAME command ...": "run"
#       builds and runs the countdown, "test" the whole test suite.
#   cross_options ARCH
#       CMake's options, a line each, that build for the Debian architecture ARCH with Debian's
#       cross compiler for it (crossbuild-essential-ARCH).
#   debian_archive
#       the address of the Debian archive that apt here takes this machine's release from.
#   archive_architectures CODENAME
#       the architectures that release has in that archive, a line each, as its Release file
#       lists them (installs wget where it is missing).
# usage: source "$(dirname "$0")/../tools/library.sh"   (it is not run)
script_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script_name=$(realpath --relative-to="$script_tools/.." -- "$0")

# The header comment: from the second line to the first that is not a comment, or that is a
# directive to shellcheck.
script_header() { sed -n '2,/^[^#]/ { /^# shellcheck /q; /^#/ { s/^# \{0,1\}//; p } }' "$0"; }
# Its usage lines: "usage: ..." and the indented lines that go on from it.
script_usage() { script_header | sed -n '/^usage: /,/^\($\|[^ ]\)/ { /^usage: \|^  /p }'; }
script_usage_error() {
    { echo "$script_name: $1"; script_usage; } >&2
    exit 2
}

script_args() {
    local min=$1 max=$2 accepted=()
    shift 2
    while [[ $1 != -- ]]; do accepted+=("$1"); shift; done
    shift
    if [[ ${1:-} == --help ]]; then
        script_header
        exit 0
    fi
    if [[ ${1:-} == -* && " ${accepted[*]} " != *" $1 "* ]]; then
        script_usage_error "unknown option: $1"
    fi
    if (($# < min)) || { [[ $max != - ]] && (($# > max)); }; then
        script_usage_error "$# arguments, where it takes $min$([[ $max == "$min" ]] || echo " to ${max/-/any}")"
    fi
}

# A lookup called wrongly is a fault of its caller's code.
script_misused() {
    echo "$script_name: ${FUNCNAME[1]} takes: $1" >&2
    return 2
}

# A file of qa/, its comments and blank lines left out.
script_qa_lines() { grep -vE '^(#|$)' "$script_tools/../qa/$1" || true; }

qa_architectures() {
    local table field has says named differ=()
    case $#:${1:-} in
        0: | 1:--released | 2:--on | 2:--against | 2:[!-]*) ;;
        *) script_misused "nothing, --released, --on or --against and a codename, or an architecture and a column" || return ;;
    esac
    table=$(script_qa_lines architectures)
    case ${1:-} in
        '') cut -d ' ' -f 1 <<<"$table" ;;
        --released) awk '$4 == "yes" { print $1 }' <<<"$table" ;;
        # "*": each release that qa/debian-releases names.
        --on)
            awk -v codename="$2" -v supported=" $(script_qa_lines debian-releases | awk '{ printf "%s ", $1 }')" '
                $5 == "*" && index(supported, " " codename " ") { print $1; next }
                index("," $5 ",", "," codename ",") { print $1 }' <<<"$table" ;;
        --against)
            has=$(grep -v '^$' | LC_ALL=C sort -u)
            says=$(qa_architectures --on "$2" | LC_ALL=C sort) named=$(cut -d ' ' -f 1 <<<"$table" | LC_ALL=C sort)
            field=$(LC_ALL=C comm -13 <(echo "$has") <(echo "$says"))
            [[ -z $field ]] || differ+=("qa/architectures says $2 has what the archive's $2 lacks: ${field//$'\n'/ }")
            field=$(LC_ALL=C comm -12 <(echo "$named") <(LC_ALL=C comm -23 <(echo "$has") <(echo "$says")))
            [[ -z $field ]] || differ+=("qa/architectures says $2 lacks what the archive's $2 has: ${field//$'\n'/ }")
            if [[ $2 == "$(qa_supported_releases --newest-stable)" ]]; then
                field=$(LC_ALL=C comm -23 <(echo "$has") <(echo "$named"))
                [[ -z $field ]] || differ+=("qa/architectures lacks what $2, the newest stable release, has: ${field//$'\n'/ }")
            fi
            ((${#differ[@]} == 0)) || { printf '%s\n' "${differ[@]}" >&2; return 1; } ;;
        *)
            field=$(awk -v arch="$1" -v column="$2" '
                $1 == arch { print (column == "runs" ? $2 : column == "qemu-cpu" ? $3 : column == "released" ? $4 : column == "releases" ? $5 : "") }' <<<"$table")
            [[ -n $field ]] || { echo "qa/architectures gives no $2 for $1" >&2; return 1; }
            echo "$field" ;;
    esac
}

qa_supported_releases() {
    local releases malformed
    case $#:${1:-} in
        0: | 1:--oldest | 1:--newest-stable) ;;
        *) script_misused "nothing, --oldest or --newest-stable" || return ;;
    esac
    releases=$(script_qa_lines debian-releases | tr -s ' ')
    [[ -n $releases ]] || { echo "qa/debian-releases names no release" >&2; return 1; }
    # Any other second column, such as "unstable", would pass for testing's, unsaid.
    malformed=$(awk 'NF != 2 || $2 !~ /^([0-9]+|testing)$/' <<<"$releases")
    [[ -z $malformed ]] ||
        { echo "qa/debian-releases wants a codename and its number or \"testing\" a line, not: ${malformed//$'\n'/; }" >&2; return 1; }
    case ${1:-} in
        --oldest) head -n 1 <<<"$releases" | cut -d ' ' -f 1 ;;
        --newest-stable) awk '$2 ~ /^[0-9]+$/ { newest = $1 } END { print newest }' <<<"$releases" ;;
        '') echo "$releases" ;;
    esac
}

qa_expected() {
    local codename arch value
    (($# == 1 || $# == 3)) || script_misused "a column, and a release and an architecture both or neither" || return
    codename=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
    arch=${3:-${DEB_HOST_ARCH:-$(dpkg --print-architecture)}} || return
    value=$(LC_ALL=C awk -v codename="$codename" -v arch="$arch" -v column="$1" '
        /^# release / { for (i = 2; i <= NF; i++) if ($i == column) field = i - 1 }
        !/^#/ && $1 == codename && $2 == arch && field { print $field }' "$script_tools/../qa/expected") || return
    [[ -n $value ]] || { echo "qa/expected gives no $1 for ${codename:-this release} on $arch" >&2; return 1; }
    [[ $value != *$'\n'* ]] || { echo "qa/expected gives $1 for $codename on $arch more than once" >&2; return 1; }
    echo "$value"
}

news_version() {
    local news line
    (($# == 1)) || script_misused "the source folder" || return
    news=$1/NEWS
    line=$(head -n 1 "$news") || return
    if ! [[ $line =~ ^countdown\ ([0-9]+\.[0-9]+\.[0-9]+)\ \(([0-9]{4}-[0-9]{2}-[0-9]{2}|unreleased)\)$ ]]; then
        echo "$news: the first line must read 'countdown VERSION (YYYY-MM-DD)', or for a release still" \
            "to come 'countdown VERSION (unreleased)', not '$line'" >&2
        return 1
    fi
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

readme_command() {
    local command
    (($# == 2)) || script_misused "run or test, and the README" || return
    command=$(awk -v marker="<!-- $1 command" '
        index($0, marker) == 1 { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$2") || return
    [[ -n $command ]] || { echo "$2 gives no $1 command" >&2; return 1; }
    echo "$command"
}

cross_options() {
    local cpu gnu_type
    (($# == 1)) || script_misused "a Debian architecture" || return
    # Both asked first, so that an architecture dpkg does not know stops here.
    if ! cpu=$(LC_ALL=C dpkg-architecture --host-arch "$1" --query DEB_HOST_GNU_CPU 2>/dev/null) ||
        ! gnu_type=$(LC_ALL=C dpkg-architecture --host-arch "$1" --query DEB_HOST_GNU_TYPE 2>/dev/null); then
        echo "cross-options: dpkg-architecture knows no Debian architecture $1" >&2
        return 1
    fi
    echo -DCMAKE_SYSTEM_NAME=Linux
    echo "-DCMAKE_SYSTEM_PROCESSOR=$cpu"
    echo "-DCMAKE_CXX_COMPILER=$gnu_type-g++"
}

debian_archive() {
    local this archive
    this=$(. /etc/os-release && echo "$VERSION_CODENAME") || return
    # Every source that apt's configuration names (APT_CONFIG's, where that is set), whether or
    # not its lists were ever downloaded. awk reads to the end, so that apt-get is never cut
    # short. The fields are apt's, not the shell's.
    # shellcheck disable=SC2016
    archive=$(LC_ALL=C apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(IDENTIFIER)' |
              awk -v release="$this" '$2 == release && $3 == "Packages" && !found { found = $1 } END { print found }') || return
    [[ -n $archive ]] ||
        { echo "apt here (${APT_CONFIG:-/etc/apt}) names no Debian archive for $this in its sources" >&2; return 1; }
    echo "${archive%/}"
}

archive_architectures() {
    local archive release_file architectures
    (($# == 1)) || script_misused "a release's codename" || return
    bash "$script_tools/install-packages.sh" wget || return
    archive=$(debian_archive) || return
    release_file=$(bash "$script_tools/download.sh" "$archive/dists/$1/Release") ||
        { echo "release-architectures: no architectures of $1 from $archive, the Debian archive that apt here uses (above)" >&2; return 1; }
    architectures=$(sed -n 's/^Architectures: //p' <<<"$release_file" | tr ' ' '\n' | grep -vx -e all -e '') || true
    [[ -n $architectures ]] ||
        { echo "release-architectures: the Release file of $1 at $archive names no architecture" >&2; return 1; }
    echo "$architectures"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    script_args 0 0 -- "$@"
    script_usage_error "it is sourced by the scripts and the tests, not run"
fi
