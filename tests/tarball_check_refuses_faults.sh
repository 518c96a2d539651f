#!/usr/bin/env bash
# .ci/check-tarball.sh, which tries the release's binary tarball, fed tarballs that
# tools/tarball.sh packs here from stand-in executables built with COMPILER, carrying the C++
# runtime inside as the release's does: it must refuse a tarball that lacks the executable, the
# manual page or the licence, an executable that counts up from 1, and one that exits 0 saying
# nothing on a full disk, each saying so; and pass a stand-in that counts down as the program
# does, and COUNTDOWN, this build's executable, where given. The glibc floor is tried by
# glibc_floor_check_refuses_newer: here the check runs in a copy of .ci/, tools/ and qa/ whose
# qa/glibc-floor is the newest version that these executables ask for, built on this machine.
# usage: tarball_check_refuses_faults.sh SOURCE_DIR COMPILER [COUNTDOWN]
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 2 3 -- "$@"
source=$1 compiler=$2 countdown=${3:-}
export LC_ALL=C
work_folder
tree=$work/tree
mkdir -p "$tree/.ci" "$work/out"
set_up cp "$source/.ci/check-tarball.sh" "$source/.ci/check-glibc-floor.sh" "$tree/.ci/"
set_up cp -r "$source/tools" "$source/qa" "$tree/"

cat >"$work/stand-in.cpp" <<'EOF'
#include <cerrno>
#include <cstdio>
#include <cstring>
// Counts from FIRST by STEP, a line each, until a write fails.
int main() {
    for (long n = FIRST;; n += STEP) {
        if (std::printf("%ld\n", n) < 0 || std::fflush(stdout) != 0) {
#ifdef SILENT
            return 0;
#else
            std::fprintf(stderr, "countdown: write error: %s\n", std::strerror(errno));
            return 1;
#endif
        }
    }
}
EOF
# stand_in NAME OPTION...: the stand-in built as NAME.
stand_in() {
    mkdir -p "$work/$1/bin" "$work/$1/share/man/man1"
    set_up "$compiler" -static-libstdc++ -static-libgcc "${@:2}" -o "$work/$1/bin/countdown" "$work/stand-in.cpp"
}
stand_in counts-down -DFIRST=10 -DSTEP=-1
stand_in counts-up -DFIRST=1 -DSTEP=1
stand_in silent-on-full -DFIRST=10 -DSTEP=-1 -DSILENT
executables=(counts-down counts-up silent-on-full)
if [[ -n $countdown ]]; then
    mkdir -p "$work/this-build/bin" "$work/this-build/share/man/man1"
    set_up cp "$countdown" "$work/this-build/bin/countdown"
    executables+=(this-build)
fi

# The floor: the newest glibc version that any of them asks for.
floor=$(for name in "${executables[@]}"; do
            readelf --version-info --wide "$work/$name/bin/countdown" |
                sed -n '/\.gnu\.version_r/,$ s/.* Name: GLIBC_\([0-9.]*\) .*/\1/p'
        done | sort -uV | tail -n 1)
[[ -n $floor ]] || broken "the executables built here ask for no glibc version"
echo "$floor" >"$tree/qa/glibc-floor"

# Each packed as the release packs it, a manual page of its own beside it.
for name in "${executables[@]}"; do
    printf '.TH COUNTDOWN 1\n.SH NAME\ncountdown \\- %s\n' "$name" >"$work/$name/share/man/man1/countdown.1"
    set_up bash "$tools/tarball.sh" binary "$source" "$work/$name" 1.0.0 2024-01-01 "$work/$name" "$name"
    set_up mv "$work/$name/countdown-1.0.0-$name.tar.gz" "$work/out/$name.tar.gz"
done
# without FILE: the good tarball, packed again without FILE, as without-FILE'S-NAME.
without() {
    local name=without-${1##*/} unpacked=$work/unpacked-${1##*/}
    mkdir "$unpacked"
    set_up tar --extract --gzip --file "$work/out/counts-down.tar.gz" --directory "$unpacked"
    [[ -e $unpacked/countdown-1.0.0-counts-down/$1 ]] || broken "tools/tarball.sh packed no $1"
    rm "$unpacked/countdown-1.0.0-counts-down/$1"
    set_up tar --create --gzip --file "$work/out/$name.tar.gz" --directory "$unpacked" countdown-1.0.0-counts-down
}
without bin/countdown
without share/man/man1/countdown.1.gz
without share/doc/countdown/LICENSE

# TARBALL, and what the check's refusal must say, or "passes".
cases="
counts-down passes
$([[ -z $countdown ]] || echo this-build passes)
without-countdown lacks bin/countdown, of the executable
without-countdown.1.gz lacks share/man/man1/countdown.1.gz, of the executable
without-LICENSE lacks share/doc/countdown/LICENSE, of the executable
counts-up it wrote: 1 2 3
silent-on-full on /dev/full it said '' and exited 0
"
tried=0
while read -r tarball expected; do
    [[ -n $tarball ]] || continue
    tried=$((tried + 1))
    status=0
    said=$(timeout 120 bash "$tree/.ci/check-tarball.sh" "$work/out/$tarball.tar.gz" 2>&1) || status=$?
    if [[ $expected == passes ]]; then
        ((status == 0)) || fail "the check refused $tarball (status $status), saying: $said"
        echo "passed $tarball: ${said##*$'\n'}"
    else
        ((status != 0)) || fail "the check passed $tarball, which it must refuse with '$expected', saying: $said"
        grep -qF -- "$expected" <<<"$said" ||
            fail "the check refused $tarball, but did not say '$expected': $said"
        echo "refused $tarball: $(grep -F -- "$expected" <<<"$said")"
    fi
done <<<"$cases"
((tried >= 6)) || broken "only $tried cases tried"
