#!/usr/bin/env bash
# The shared library exports jexo_ names alone, and exactly those that the
# package's symbols file lists: an export without a line there would give
# the programs built against it too old a dependency, a line without an
# export is a function taken away, which needs a new SONAME.
# With --no-side-effects it also checks that the library calls nothing that
# prints, exits, aborts or throws (a build without the test hooks, whose
# switch for CPU features may report a misspelt name and abort).
#   check_exports.sh LIBJEXO_SO SYMBOLS_FILE [--no-side-effects]
set -euo pipefail
lib=$1 symbols=$2 strict=${3:-}
status=0
if [ "$strict" = --no-side-effects ]; then
  imports=$(nm -D --undefined-only "$lib" | awk '{print $2}')
  forbidden=$(grep -E '^(_?_?(v?f?printf|puts|fputs|fputc|putchar|perror|abort|exit|_exit|_Exit|quick_exit|__cxa_throw|__cxa_rethrow)|_ZSt9terminatev|__assert_fail)(@|$)' <<<"$imports" || true)
  if [ -n "$forbidden" ]; then
    echo "the library calls what prints, exits, aborts or throws:"
    echo "$forbidden"
    status=1
  fi
fi

exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
[ -n "$exports" ] || { echo "$lib exports nothing"; exit 1; }
others=$(grep -v '^jexo_' <<<"$exports" || true)
if [ -n "$others" ]; then
  echo "exported without the jexo_ prefix:"
  echo "$others"
  status=1
fi
listed=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$symbols" | sort)
unlisted=$(comm -23 <(echo "$exports") <(echo "$listed"))
if [ -n "$unlisted" ]; then
  echo "exported, but without a line in $(basename "$symbols") (add \" NAME@Base VERSION\", the version that brings it):"
  echo "$unlisted"
  status=1
fi
missing=$(comm -13 <(echo "$exports") <(echo "$listed"))
if [ -n "$missing" ]; then
  echo "listed in $(basename "$symbols") but not exported (taking a function away needs a new SONAME):"
  echo "$missing"
  status=1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "$(awk 'NR == 1 {print $1}' "$symbols")" ] ||
  { echo "SONAME [$soname] is not the symbols file's [$(awk 'NR == 1 {print $1}' "$symbols")]"; status=1; }
exit $status
