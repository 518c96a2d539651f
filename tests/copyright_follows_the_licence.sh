#!/usr/bin/env bash
# Fails unless the Debian package's copyright file, in Debian's machine-readable form, holds
# LICENSE's holder and year and its terms word for word, under Expat, that form's name for the
# MIT licence.
# usage: copyright_follows_the_licence.sh SOURCE_DIR
# shellcheck source=lib/prelude.sh
source "$(dirname "$0")/lib/prelude.sh"
script_args 1 1 -- "$@"
licence=$1/LICENSE copyright=$1/debian/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "$copyright is not in the machine-readable form: no Format line for its version 1.0"
holder=$(sed -n 's/^Copyright (c) //p' "$licence")
[[ -n $holder ]] || fail "LICENSE has no line 'Copyright (c) YEAR HOLDER'"
grep -qx "Copyright: $holder" "$copyright" || fail "$copyright does not say: Copyright: $holder"
grep -qx "License: Expat" "$copyright" || fail "$copyright does not say: License: Expat"
# The terms: LICENSE below its copyright line, and the copyright file's text below License:,
# indented a space, blank lines written as a full stop.
[[ -n $(sed '1,/^Copyright (c) /d' "$licence") ]] || fail "LICENSE has no terms below its copyright line"
diff <(sed '1,/^Copyright (c) /d' "$licence" | tail -n +2) \
     <(sed '1,/^License: Expat$/d; s/^ //; s/^\.$//' "$copyright") ||
    fail "the terms in $copyright (>) differ from LICENSE's (<)"
echo "the copyright file follows LICENSE"
