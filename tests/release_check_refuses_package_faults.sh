#!/usr/bin/env bash
# .ci/check-release.sh past its first step (.ci/check-release-sums-and-tests.sh, which
# release_inspection_refuses_faults.sh tries), given a small release made here: for version
# 1.0.0, in a tree of the check's own whose NEWS and debian/changelog give it and whose
# qa/architectures releases this machine's architecture alone, an executable built with CXX
# under dpkg's build flags for the architecture, that needs the shared C++ library; its .deb,
# made with dpkg-deb from a staged tree holding all that the check asks for, and its -dbgsym
# .deb; the source tarball, the orig tarball (the same bytes) and a .dsc naming it; the binary
# tarball; the build's log, with the compile and link commands as they ran and CTest's run of
# the executable; and SHA256SUMS. Every member is dated the release day or the changelog's
# moment. The check must accept that release, and refuse each fault of the table made in a
# copy of it, naming the fault: the orig tarball a byte apart, the .dsc not naming it or of
# another format, the package lacking a control field, its dependency on the C++ library, its
# long description or a file, no -dbgsym package, a member dated otherwise, and a compilation
# in the log that lacks a hardening flag.
# usage: release_check_refuses_package_faults.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source_dir=$1
# The fake release is staged with the modes a package build gives, whatever the caller's umask:
# dpkg-deb refuses a control folder that others cannot read.
umask 022
export LC_ALL=C TZ=UTC
cxx=${CXX:-c++}

# The check installs these where they are missing, which needs root; as tools/install-packages.sh
# does, dpkg says what is installed.
missing=()
for package in blhc dpkg-dev binutils; do
    status=$(dpkg-query --show --showformat='${Status}' "$package" 2>/dev/null) || true
    [[ $status =~ ^install\ ok\ (installed|triggers-pending|triggers-awaited)$ ]] || missing+=("$package")
done
((${#missing[@]} == 0)) || skip "not installed: ${missing[*]} (tests/install-requirements installs them)"
command -v ctest >/dev/null || skip "no ctest here (cmake), which runs the build's test"
command -v "$cxx" >/dev/null || skip "no C++ compiler $cxx here"
# blhc reads GCC's command lines only.
macros=$("$cxx" -dM -E -x c++ /dev/null) || broken "$cxx does not list its macros"
if grep -q '__clang__' <<<"$macros"; then
    skip "$cxx is clang, whose command lines blhc does not read"
fi
arch=$(dpkg-architecture --host-type "$("$cxx" -dumpmachine)" --query DEB_HOST_ARCH 2>/dev/null) ||
    broken "dpkg-architecture names no architecture for $cxx's target, $("$cxx" -dumpmachine)"
gnu_type=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)

work_folder
version=1.0.0 debian_version=1.0.0-1 released=2026-01-10 logged='2026-01-10 13:14:15'
# dpkg-deb dates the package's ar members so, and lowers its files' dates to it.
SOURCE_DATE_EPOCH=$(date --date="$logged" +%s)
export SOURCE_DATE_EPOCH
tree=$work/tree
mkdir -p "$tree/.ci" "$tree/qa" "$tree/debian"
cp "$source_dir/.ci/check-release.sh" "$source_dir/.ci/check-release-sums-and-tests.sh" "$tree/.ci/"
cp -r "$source_dir/tools" "$tree/"
echo "$arch native - yes" >"$tree/qa/architectures"
printf 'countdown %s (%s)\n\n* The first release.\n' "$version" "$released" >"$tree/NEWS"
cat >"$tree/debian/changelog" <<EOF
countdown ($debian_version) unstable; urgency=medium

  * Initial release.

 -- countdown maintainers <maintainers@example.invalid>  $(date --date="$logged" '+%a, %d %b %Y %H:%M:%S') +0000
EOF
check() { bash "$tree/.ci/check-release.sh" "$1" "$tree"; }

# The build, its log as a package build's: what dpkg-buildpackage says of the architecture,
# then each command as it ran and what it said. Without the maps of the build's path, which may
# hold a space, so that the flags split into words.
build=$work/build good=$work/release
mkdir "$build" "$good"
log=$good/countdown_${debian_version}_$arch.build
printf 'dpkg-buildpackage: info: source package countdown\ndpkg-buildpackage: info: host architecture %s\n' \
    "$arch" >"$log"
flags() {
    DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS='hardening=+all reproducible=-fixfilepath,-fixdebugpath' \
        dpkg-buildflags --get "$1"
}
read -ra cppflags <<<"$(flags CPPFLAGS)"
read -ra cxxflags <<<"$(flags CXXFLAGS)"
read -ra ldflags <<<"$(flags LDFLAGS)"
ran() { echo "$*" >>"$log"; (cd "$build" && "$@") >>"$log" 2>&1 || broken "$* failed: $(tail -n 5 "$log")"; }
cat >"$build/countdown.cpp" <<'EOF'
#include <iostream>
int main() {
    for (int i = 10; i >= 0; --i) std::cout << i << std::endl;
}
EOF
ran "$cxx" "${cppflags[@]}" "${cxxflags[@]}" -c countdown.cpp -o countdown.o
ran "$cxx" "${cxxflags[@]}" "${ldflags[@]}" countdown.o -o countdown
cat >"$build/CTestTestfile.cmake" <<EOF
add_test(counts_down "$build/countdown")
set_tests_properties(counts_down PROPERTIES PASS_REGULAR_EXPRESSION "^10\n9\n")
EOF
ran ctest --no-tests=error
ran objcopy --only-keep-debug countdown countdown.debug
ran strip --strip-unneeded countdown
build_id=$(readelf --notes "$build/countdown" | sed -n 's/^ *Build ID: //p')
[[ $build_id =~ ^[0-9a-f]{3,}$ ]] || broken "$cxx's executable has no build ID"

# The packages' trees, in $work/stage, built into the release by package.
stage=$work/stage
main=$stage/countdown dbgsym=$stage/countdown-dbgsym
doc=$main/usr/share/doc/countdown
mkdir -p "$main/DEBIAN" "$main/usr/bin" "$main/usr/share/man/man1" "$doc" "$main/usr/share/lintian/overrides" \
    "$dbgsym/DEBIAN" "$dbgsym/usr/lib/debug/.build-id/${build_id:0:2}"
cp "$build/countdown" "$main/usr/bin/"
printf '.TH COUNTDOWN 1 %s "countdown %s"\n.SH NAME\ncountdown \\- count down for ever\n' "$released" "$version" |
    gzip -9n >"$main/usr/share/man/man1/countdown.1.gz"
gzip -9nc "$tree/NEWS" >"$doc/changelog.gz"
gzip -9nc "$tree/debian/changelog" >"$doc/changelog.Debian.gz"
echo "# countdown" >"$doc/README.md"
cp "$source_dir/debian/copyright" "$doc/"
cp "$source_dir/debian/countdown.lintian-overrides" "$main/usr/share/lintian/overrides/countdown"
cp "$build/countdown.debug" "$dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
cat >"$main/DEBIAN/control" <<EOF
Package: countdown
Version: $debian_version
Architecture: $arch
Maintainer: countdown maintainers <maintainers@example.invalid>
Installed-Size: 40
Depends: libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)
Section: utils
Priority: optional
Multi-Arch: foreign
Description: endless countdown of flushed decimal lines on standard output
 countdown writes 10, 9, 8 and on down on standard output, one decimal value a
 line, for ever.
EOF
cat >"$dbgsym/DEBIAN/control" <<EOF
Package: countdown-dbgsym
Source: countdown
Version: $debian_version
Architecture: $arch
Maintainer: countdown maintainers <maintainers@example.invalid>
Installed-Size: 40
Depends: countdown (= $debian_version)
Section: debug
Priority: optional
Multi-Arch: same
Description: debug symbols for countdown
Build-Ids: $build_id
EOF
# The files the build made, dated the changelog's moment; those edited since, again so.
redate() { find "$1" -newermt "$logged" -exec touch --no-dereference --date="$logged" {} +; }
redate "$stage"
package() {
    set_up dpkg-deb --root-owner-group --build "$stage/$1" "$2/${1}_${debian_version}_$arch.deb" >/dev/null
}
package countdown "$good"
package countdown-dbgsym "$good"

# The tarballs: the sources dated the release day's start, the binary tarball's files the
# build's moment.
mkdir -p "$work/sources/countdown-$version" "$work/binary/countdown-$version-$gnu_type/bin"
cp "$build/countdown.cpp" "$tree/NEWS" "$doc/README.md" "$work/sources/countdown-$version/"
cp "$build/countdown" "$work/binary/countdown-$version-$gnu_type/bin/"
tarball() {
    tar --create --sort=name --owner=0 --group=0 --numeric-owner --mtime="$2" --directory="$work/$1" . |
        gzip -9n >"$3"
}
tarball sources "$released 00:00:00" "$good/countdown-$version.tar.gz"
tarball binary "$logged" "$good/countdown-$version-$gnu_type.tar.gz"
cp "$good/countdown-$version.tar.gz" "$good/countdown_$version.orig.tar.gz"
tar --create --sort=name --owner=0 --group=0 --numeric-owner --mtime="$logged" --directory="$tree" debian |
    xz >"$good/countdown_$debian_version.debian.tar.xz"
sum_line() { echo " $($1 <"$good/$2" | cut -d ' ' -f 1) $(stat --format=%s "$good/$2") $2"; }
cat >"$good/countdown_$debian_version.dsc" <<EOF
Format: 3.0 (quilt)
Source: countdown
Binary: countdown
Architecture: any
Version: $debian_version
Maintainer: countdown maintainers <maintainers@example.invalid>
Standards-Version: 4.7.4
Checksums-Sha256:
$(sum_line sha256sum "countdown_$version.orig.tar.gz")
$(sum_line sha256sum "countdown_$debian_version.debian.tar.xz")
Files:
$(sum_line md5sum "countdown_$version.orig.tar.gz")
$(sum_line md5sum "countdown_$debian_version.debian.tar.xz")
EOF
shopt -s extglob
sums() { (cd "$1" && sha256sum -- !(SHA256SUMS) >"$work/sums" && mv "$work/sums" SHA256SUMS); }
sums "$good"

said=$(check "$good" 2>&1) || fail "the good release was refused:"$'\n'"$(tail -n 8 <<<"$said")"
echo "accepted the good release: ${said##*$'\n'}"

# repack COMMAND...: COMMAND run in a copy of the package's tree, which is packed again into
# the release folder at hand, its SHA256SUMS made again.
repack() {
    local copy=$work/stage-$BASHPID
    cp -a "$stage" "$copy"
    (cd "$copy/countdown" && "$@") || return
    redate "$copy"
    set_up dpkg-deb --root-owner-group --build "$copy/countdown" "countdown_${debian_version}_$arch.deb" >/dev/null
    sums .
}

# FAULT | WHAT THE REFUSAL SAYS, its parts in that order with " ... " between | HOW IT IS MADE,
# in the copy's folder.
orig=countdown_$version.orig.tar.gz dsc=countdown_$debian_version.dsc
cases=$(cat <<EOF
orig a byte apart     | the orig tarball is not the source tarball | printf '\\377' | dd of=$orig bs=1 seek=100 conv=notrunc status=none; ! cmp -s $orig countdown-$version.tar.gz; sums .
dsc names no orig     | the .dsc does not name the source tarball as $orig | sed -i '/^ [0-9a-f]\\{64\\} .* $orig\$/d' $dsc; sums .
another format        | the .dsc does not say Format: 3.0 (quilt) | sed -i 's/^Format: .*/Format: 3.0 (native)/' $dsc; sums .
no Multi-Arch field   | the $arch package does not say Multi-Arch: foreign | repack sed -i '/^Multi-Arch:/d' DEBIAN/control
no C++ library needed | the $arch package depends on libc6 (>= 2.34), libgcc-s1 (>= 3.0), not on libstdc++6 | repack sed -i 's/, libstdc++6 ([^)]*)//' DEBIAN/control
no long description   | no extended description | repack sed -i '/^ /d' DEBIAN/control
no lintian override   | not in the $arch package: usr/share/lintian/overrides/countdown | repack rm usr/share/lintian/overrides/countdown
no dbgsym package     | no debugging symbols package for $arch | rm countdown-dbgsym_${debian_version}_$arch.deb; sums .
a member misdated     | dated otherwise than $released or $logged: ... 2026-01-09 13:14:15 ./usr/share/doc/countdown/copyright | repack touch --date='2026-01-09 13:14:15' usr/share/doc/countdown/copyright
an unhardened compile | CXXFLAGS missing (-fstack-protector-strong) ... blhc finds the $arch build's log not hardened | sed -i 's/ -fstack-protector-strong / /' ${log##*/}; sums .
EOF
)
check_copy() { check "$1"; }
refuses_each_fault "$good" 10 <<<"$cases"
