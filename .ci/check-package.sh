#!/usr/bin/env bash
# The release's Debian packages on this machine's Debian release and architecture: lintian, this
# release's, must find nothing in the source package and every architecture's binary packages
# (lintian reads them the same on any machine) but the tags that qa/lintian-allowed allows
# here, unless --no-lintian leaves that to a pass on another architecture; and the source
# package's autopkgtests must pass against this architecture's .deb installed with apt, with
# the tests' dependencies and nothing more, in a testbed: by default a fresh minimal chroot of this
# machine's release, made by tools/make-chroot.sh and entered by autopkgtest-virt-unshare, so
# that nothing is installed on this machine; or, with TESTBED, the autopkgtest virtualisation
# server it names, such as null inside a chroot made for the purpose, where the .deb is
# installed first. Needs root, lintian, autopkgtest and dpkg-dev.
# usage: bash .ci/check-package.sh [--no-lintian] RELEASE_DIR [TESTBED...]
set -euo pipefail
# shellcheck source=../tools/script.sh
source "$(dirname "$0")/../tools/script.sh"
script_args 1 - --no-lintian -- "$@"
lint=true
[[ $1 != --no-lintian ]] || { lint=false; shift; (($#)) || script_usage_error "no release folder"; }
script_needs_root
here=$(cd "$(dirname "$0")" && pwd)
release_dir=$(realpath "$1")
shift
arch=$(dpkg --print-architecture)
deb=$(echo "$release_dir"/countdown_*_"$arch".deb)
dsc=$(echo "$release_dir"/countdown_*.dsc)
this="$(. /etc/os-release && echo "$PRETTY_NAME") ($arch)"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

if $lint; then
    binaries=()
    for changes in "$release_dir"/countdown_*.changes; do
        [[ $changes == *_source.changes ]] || binaries+=("$changes")
    done
    [[ -f ${binaries[0]:-} ]] || { echo "check-package: no binary package's .changes in $release_dir" >&2; exit 1; }
    # lintian's own failure (status 2 or more), unlike its findings (1), is no verdict on the
    # packages.
    status=0
    found=$(LC_ALL=C lintian --quiet --pedantic -I -E --display-experimental "$dsc" "${binaries[@]}") || status=$?
    ((status <= 1)) || { echo "lintian failed on $this (status $status):"; echo "$found"; exit 1; }
    bash "$here/check-lintian-findings.sh" "$(realpath "$here/../qa/lintian-allowed")" "$codename" <<<"$found" ||
        { echo "lintian on $this: refused, as above" >&2; exit 1; }
    echo "lintian on $this finds nothing but what qa/lintian-allowed allows in:" "${dsc##*/}" "${binaries[@]##*/}"
fi

script_temp_folder /var/tmp/countdown-testbed-XXXXXX
work=$script_folder
# The tests get the source unpacked here, as a tree with nothing to build, and the package
# installed already, as from the archive: given the .dsc, the .deb or a tree to build,
# autopkgtest would install dpkg-dev in the testbed, whose dependencies would then hide any
# that the tests' own lack.
dpkg-source --extract "$dsc" "$work/source" >/dev/null
# autopkgtest takes a tree with debian/files for one that is built.
: >"$work/source/debian/files"
subids=()
if (($#)); then
    testbed=("$@")
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
else
    # Nor the recommendations of what the tests depend on. The archive's package lists stay
    # there for autopkgtest, which would otherwise update them with apt-get update | tee
    # /proc/self/fd/2, and so empty a log file that is its standard error.
    script_run bash "$here/../tools/make-chroot.sh" "$codename" "$work/$codename.tar" "$arch" --variant=minbase \
        --aptopt='APT::Install-Recommends "false"' --skip=cleanup/apt/lists \
        --customize-hook="copy-in $deb /tmp" \
        --customize-hook="bash $here/../tools/in-chroot.sh \"\$1\" apt-get install -y -q /tmp/${deb##*/}"
    testbed=(unshare --release "$codename" --arch "$arch" --tarball "$work/$codename.tar")
    subids=(bash "$here/../tools/with-subids.sh")
fi
script_run "${subids[@]}" autopkgtest --no-built-binaries "$work/source/" -- "${testbed[@]}"
echo "passed its autopkgtests in ${testbed[0]} on $this"
