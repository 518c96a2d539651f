#!/usr/bin/env bash
# Fails unless the Debian package's copyright file, in Debian's machine-readable form, holds
# LICENSE's holder and year and its terms word for word, under Expat, that form's name for the
# MIT licence.
# usage: copyright_follows_the_licence.sh SOURCE_DIR
set -euo pipefail
licence=$1/LICENSE copyright=$1/debian/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
holder=$(sed -n 's/^Copyright (c) //p' "$licence")
[[ -n $holder ]] || { echo "LICENSE has no line 'Copyright (c) YEAR HOLDER'"; exit 1; }
grep -qx "Copyright: $holder" "$copyright" || { echo "$copyright does not say: Copyright: $holder"; exit 1; }
grep -qx "License: Expat" "$copyright"
# The terms: LICENSE below its copyright line, and the copyright file's text below License:,
# indented a space, blank lines written as a full stop.
diff <(sed '1,/^Copyright (c) /d' "$licence" | tail -n +2) \
     <(sed '1,/^License: Expat$/d; s/^ //; s/^\.$//' "$copyright")
echo "the copyright file follows LICENSE"
