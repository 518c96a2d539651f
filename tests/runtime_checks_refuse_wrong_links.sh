#!/usr/bin/env bash
# tools/needs-only-c-runtime.sh, which the binary tarball's trial runs, and
# tools/links-shared-cxx-runtime.sh, which the release's inspection runs on each package's
# executable, fed executables built here with COMPILER from a program that throws, under the C
# locale and under French, whose readelf translates the headings they read. The first must
# refuse a -static-libstdc++ build, whose throw needs the compiler's shared support library
# alone, and a build that needs the shared C++ library, naming each library, and accept a
# build that carries both runtimes; the second must refuse that one and the first, and accept
# the shared build. Both must refuse a static executable, which needs nothing, and the first a
# shared library, which names no loader to accept.
# usage: runtime_checks_refuse_wrong_links.sh COMPILER
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
compiler=$1
work_folder
cat >"$work/throws.cpp" <<'EOF'
#include <stdexcept>
int main(int argc, char **) {
    try {
        if (argc > 0) throw std::runtime_error("thrown");
    } catch (const std::exception &) {
        return 0;
    }
    return 1;
}
EOF
build() { set_up "$compiler" "${@:2}" -o "$work/$1" "$work/throws.cpp"; }
build shared-runtime
build static-libstdc++ -static-libstdc++
build static-runtime -static-libstdc++ -static-libgcc
build shared-library -shared -fPIC
if ! "$compiler" -static -o "$work/static" "$work/throws.cpp" 2>"$work/static.log"; then
    [[ $("$compiler" -print-file-name=libc.a) == libc.a ]] ||
        broken "a static build failed though the static C library is here: $(cat "$work/static.log")"
    echo "no static C library (libc.a) here: the static executable's cases are left out"
fi

# What each fixture needs, read here, so that a build that came out otherwise is a broken
# set-up rather than a verdict on the checks.
needs() { LC_ALL=C readelf --dynamic "$work/$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
interpreter() { LC_ALL=C readelf --program-headers "$work/$1" | grep -c 'Requesting program interpreter' || true; }
# expect_built FIXTURE needs|lacks LIBRARY
expect_built() {
    local found=lacks
    if grep -qxF "$3" <<<"$(needs "$1")"; then found=needs; fi
    [[ $found == "$2" ]] ||
        broken "$1, built with $compiler, $found $3, needing: $(needs "$1" | tr '\n' ' ')"
}
expect_built static-libstdc++ needs libgcc_s.so.1
expect_built static-libstdc++ lacks libstdc++.so.6
expect_built shared-runtime needs libstdc++.so.6
expect_built static-runtime lacks libstdc++.so.6
expect_built static-runtime lacks libgcc_s.so.1
expect_built shared-library needs libstdc++.so.6
[[ $(interpreter shared-library) == 0 ]] || broken "the shared library built here names a loader"
if [[ -f $work/static ]]; then
    [[ -z $(needs static) && $(interpreter static) == 0 ]] ||
        broken "the static executable built here needs a library or names a loader"
fi

# FIXTURE, CHECK, its verdict, the library that its refusal must name (or -), and what else
# its last line must say.
cases="
static-libstdc++ needs-only-c-runtime     refused  libgcc_s.so.1  not part of the C runtime
shared-runtime   needs-only-c-runtime     refused  libstdc++.so.6 not part of the C runtime
static-runtime   needs-only-c-runtime     accepted
static           needs-only-c-runtime     refused  -              finds no NEEDED entry
shared-library   needs-only-c-runtime     refused  -              finds no program interpreter
static-runtime   links-shared-cxx-runtime refused  -              does not link the shared C++ library
static-libstdc++ links-shared-cxx-runtime refused  -              does not link the shared C++ library
shared-runtime   links-shared-cxx-runtime accepted
static           links-shared-cxx-runtime refused  -              finds no NEEDED entry
"
try_all() {
    local fixture check verdict library message said last tried=0
    while read -r fixture check verdict library message; do
        [[ -n $fixture && -f $work/$fixture ]] || continue
        tried=$((tried + 1))
        if said=$(bash "$tools/$check.sh" "$work/$fixture" 2>&1); then
            [[ $verdict == accepted ]] || fail "$1: $check accepted $fixture, saying: $said"
        else
            [[ $verdict == refused ]] || fail "$1: $check refused $fixture, saying: $said"
            last=${said##*$'\n'} want="'$message'"
            [[ $library == - ]] || want+=" naming $library"
            if ! grep -qF -- "$message" <<<"$last" ||
                { [[ $library != - ]] && ! grep -qwF -- "$library" <<<"$last"; }; then
                fail "$1: $check refused $fixture, but did not say $want: $said"
            fi
        fi
        echo "$1: $check $verdict $fixture: ${said##*$'\n'}"
    done <<<"$cases"
    ((tried >= 7)) || broken "$1: only $tried cases tried"
}

LC_ALL=C try_all "in the C locale"

# French, where readelf must then speak it, or the half in French would try nothing that the C
# locale does not.
in_french
[[ $(readelf --program-headers "$work/static-runtime") != "$(LC_ALL=C readelf --program-headers "$work/static-runtime")" ]] ||
    skip "readelf speaks no French under $LANG (binutils' translations are in binutils-common)"
try_all "in French"
