#!/usr/bin/env bash
# With apt's sources pointed at an archive that cannot be reached (a closed port of this
# machine, through APT_CONFIG, as a maintainer's own mirror may be), tools/make-chroot.sh
# --check and archive_architectures (tools/library.sh) must fail saying that this archive cannot be
# reached, naming its address and what wget met there, after trying again. And where a
# stand-in server (python3's, on a free port of this machine) answers 503, which wget tries
# again after, and 404, tools/download.sh must name the address and that answer, and exit 1,
# then 4. Skipped (77) where wget, which they install, is missing and cannot be installed (not
# root), and where the loopback is down.
# usage: unreachable_archive_is_named.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
source=$(realpath "$1")
# Installed first from the archive that apt here uses, as they would install them.
if ! bash "$tools/install-packages.sh" wget; then
    ((EUID != 0)) || broken "wget could not be installed"
    skip "wget is missing, and installing it needs root"
fi
work_folder
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# Port 9, discard: nothing listens there on an ordinary machine. Where this machine's own
# loopback is down (a network namespace of its own, offline), no answer can be staged.
said=$(LC_ALL=C bash -c ': </dev/tcp/127.0.0.1/9' 2>&1) || true
[[ $said != *"Network is unreachable"* ]] || skip "the loopback is down: nothing here to point apt at"
address=http://127.0.0.1:9/debian
echo "deb $address $codename main" >"$work/sources.list"
mkdir "$work/sources.list.d"
printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' "$work/sources.list" "$work/sources.list.d" \
    >"$work/apt.conf"
export APT_CONFIG=$work/apt.conf

# The command, and the line that must end what it says; wget's own line must come before it.
make_chroot() { bash "$source/tools/make-chroot.sh" "$@"; }
cases=(
    "make_chroot --check $codename|make-chroot: the Debian archive that apt here uses, $address, cannot be reached (above): no Debian $codename chroot"
    "archive_architectures $codename|release-architectures: no architectures of $codename from $address, the Debian archive that apt here uses (above)"
)
wget_said="cannot download $address/dists/$codename/Release: failed: Connection refused."
failures=()
for case in "${cases[@]}"; do
    IFS='|' read -r command expected <<<"$case"
    status=0
    # shellcheck disable=SC2086 # the command's words
    said=$($command 2>&1 </dev/null) || status=$?
    if ((status == 0)) || [[ $said != *"$wget_said"$'\n'"$expected" ]]; then
        failures+=("$command exited $status, saying:"$'\n'"$(tail -n 5 <<<"$said")"$'\n'"(where it should exit non-zero and end: $wget_said / $expected)")
    else
        echo "passed: $command: $expected"
    fi
done

# The stand-in server: each request answered with the status that its path begins with. It
# says its port on its output, and ends when its input, this test's pipe, closes.
command -v python3 >/dev/null || broken "no python3, which the stand-in server needs"
cat >"$work/server.py" <<'EOF'
import http.server, os, sys, threading
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(int(self.path.split("/")[1]))
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *_):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
print(server.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
EOF
coproc server { exec python3 "$work/server.py" 2>"$work/server.err"; }
read -r -t 30 -u "${server[0]}" port || broken "the stand-in server gave no port within 30 s: $(cat "$work/server.err")"
# The answer, the status download.sh must exit with, and what it must say of the answer.
answers=("503|1|ERROR 503: Service Unavailable" "404|4|ERROR 404: Not Found.")
for case in "${answers[@]}"; do
    IFS='|' read -r answer expected_status expected <<<"$case"
    url=http://127.0.0.1:$port/$answer/dists/$codename/Release
    expected="cannot download $url: $expected"
    status=0
    # Five tries, 10 s of waits between them, for the 503.
    said=$(timeout 60 bash "$source/tools/download.sh" "$url" 2>&1 >/dev/null </dev/null) || status=$?
    if [[ $status != "$expected_status" || $said != "$expected" ]]; then
        failures+=("download.sh, answered $answer: status $status, saying '$said' (where it should exit $expected_status, saying '$expected')")
    else
        echo "passed: download.sh, answered $answer: $said"
    fi
done
((${#failures[@]} == 0)) || fail "$(printf '%s\n' "${failures[@]}")"
