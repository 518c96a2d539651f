#!/usr/bin/env bash
# Makes the source tarball twice and fails unless each run makes one archive, the same bytes
# both times, holding under one top folder the files that git tracks (when there is a git to
# ask) and no build folder, all dated by the release; then unpacks it on its own and builds and
# runs the countdown there.
# usage: makes_source_tarball.sh BUILD_DIR SOURCE_DIR VERSION RELEASE_DATE
set -euo pipefail
build=$1 source=$2 version=$3 released=$4
here=$(dirname "$0")
top=countdown-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in one two; do
    cpack --config "$build/CPackSourceConfig.cmake" -B "$work/$run" >/dev/null
    made=$(find "$work/$run" -maxdepth 1 -type f -printf '%f\n')
    [[ $made == "$top.tar.gz" ]] || { echo "made:" $made; exit 1; }
done
tarball=$work/one/$top.tar.gz
cmp "$tarball" "$work/two/$top.tar.gz"

members=$(tar --list --gzip --file "$tarball")
dated=$(TZ=UTC tar --list --verbose --full-time --gzip --file "$tarball" | grep -vF " $released 00:00:00 " || true)
[[ -z $dated ]] || { echo "dated otherwise than $released:"; echo "$dated"; exit 1; }
outside=$(grep -v "^$top/" <<<"$members" || true)
[[ -z $outside ]] || { echo "outside $top/:"; echo "$outside"; exit 1; }
files=$(grep -v '/$' <<<"$members" | sed "s|^$top/||" | sort)
if prefix=$(git -C "$source" rev-parse --show-prefix 2>/dev/null) && [[ -z $prefix ]]; then
    diff <(git -C "$source" ls-files | sort) - <<<"$files" ||
        { echo "the tarball's files (>) differ from those git tracks (<)"; exit 1; }
else
    echo "no git checkout at $source: its file list is not compared"
fi
stray=$(grep -E '^(\.git|build[^/]*)/' <<<"$files" || true)
[[ -z $stray ]] || { echo "should not be in the tarball:"; echo "$stray"; exit 1; }

mkdir "$work/unpacked"
tar --extract --gzip --file "$tarball" --directory "$work/unpacked"
bash "$here/run_command_counts_down.sh" "$work/unpacked/$top"
echo "$(wc -l <<<"$files") files, made twice, identical: $(sha256sum <"$tarball")"
