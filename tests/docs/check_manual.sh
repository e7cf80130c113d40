#!/usr/bin/env bash
# The manual renders without a single warning from groff (tbl included) and
# fits 80 columns; its title line and the change log's newest entry name the
# version that project() gives.
#   check_manual.sh GROFF MANUAL VERSION CHANGELOG
set -euo pipefail
groff=$1 manual=$2 version=$3 changelog=$4
status=0

warnings=$("$groff" -t -man -Tutf8 -ww -z "$manual" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns:"
  echo "$warnings"
  status=1
fi

# Plain text (no overstrike, no escapes), as wide as it comes out.
text=$("$groff" -t -man -Tutf8 -P-cbou "$manual" 2>/dev/null)
wide=$(LC_ALL=C.UTF-8; while IFS= read -r line; do ((${#line} <= 80)) || echo "$line"; done <<<"$text")
if [ -n "$wide" ]; then
  echo "lines wider than 80 columns:"
  echo "$wide"
  status=1
fi

if ! grep -q "^\.TH JEXODEC 1 .* \"jexodec $version\" " "$manual"; then
  echo "the title line does not name jexodec $version:"
  grep '^\.TH' "$manual" || true
  status=1
fi
newest=$(grep -m1 '^## ' "$changelog" || true)
if [[ "$newest" != "## $version "* ]]; then
  echo "the change log's newest entry is not $version: $newest"
  status=1
fi
exit $status
