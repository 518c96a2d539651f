#!/usr/bin/env bash
# Writes the document at URL on standard output, with wget, trying again after a failure that
# may pass: a refused connection, a name that does not resolve, a timeout, a dropped download,
# an answer 429, 500, 502, 503 or 504 (five tries, the waits between them growing from 1 s to
# 4 s, each try timed out after 30 s without progress). Where it fails, it says on standard
# error what it asked for and what wget met there last, the server's answer ("ERROR 503:
# Service Unavailable") or the failure ("failed: Connection refused."), and exits 4 when the
# server says that nothing is there (404 or 410), 1 otherwise. Needs wget.
# usage: bash tools/download.sh URL
set -euo pipefail
# shellcheck source=script.sh
source "$(dirname "$0")/script.sh"
script_args 1 1 -- "$@"
url=$1
script_temp_folder
said=$script_folder/wget
# --no-verbose: nothing but the errors, and a line for what came, which is dropped; but an
# answer that wget tries again after is said only by the server's headers (--server-response).
if LC_ALL=C wget --no-verbose --server-response --output-document=- --tries=5 --waitretry=4 --timeout=30 \
       --retry-connrefused --retry-on-host-error --retry-on-http-error=429,500,502,503,504 \
       "$url" 2>"$said"; then
    exit 0
fi
# The last thing wget met, without its date: "failed: Connection refused.", "ERROR 404: Not
# Found.", or the server's last answer, from its headers (indented): "ERROR 503: ...", where
# nothing came after it; an answer below 400 is no reason.
reason=$(awk '/^ *$/ || /^http.*:$/ { next }
    /^  HTTP\/[0-9.]+ [0-9]+/ {
        code = $2
        sub(/^  HTTP\/[0-9.]+ [0-9]+ */, "")
        last = code >= 400 ? "ERROR " code ": " $0 : ""
        next
    }
    /^  / { next }
    { last = $0 }
    END { print last }' "$said" | sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]+ //')
echo "cannot download $url: ${reason:-wget said nothing}" >&2
[[ $reason != ERROR\ 404* && $reason != ERROR\ 410* ]] || exit 4
exit 1
