#!/usr/bin/env bash
# Builds jexodec as on a machine without GoogleTest (the default settings,
# GoogleTest hidden from CMake), checks that `cmake --install` installs the
# program and the manual and nothing else, then makes the Debian package,
# unpacks it with dpkg-deb into a temporary directory, checks its metadata and
# contents, and decodes the shipped example with the unpacked program, from
# the file and from a pipe.
#   bash scripts/check-package.sh [BUILD_DIR]    (default: build-package)
# Needs cmake, dpkg-dev and file (for dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$tmp/configure.log"
cmake --build "$dir" -j "$jobs" >/dev/null

fail=0
check() {  # what, got, expected
  if [ "$2" != "$3" ]; then
    printf '%s: got [%s], expected [%s]\n' "$1" "$2" "$3"
    fail=1
  fi
}
grep -q "GoogleTest not found: the tests are not built" "$tmp/configure.log" ||
  { echo "the build without GoogleTest did not leave the tests out:"; cat "$tmp/configure.log"; fail=1; }
cmake --install "$dir" --prefix "$tmp/prefix" >/dev/null
check installed "$(cd "$tmp/prefix" && find . -type f | sort | tr '\n' ' ')" \
  "./bin/jexodec ./share/man/man1/jexodec.1 "
(cd "$dir" && cpack -G DEB -B "$tmp/pkg") > "$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
debs=("$tmp"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one .deb, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
check Package "$(field Package)" jexodec
check Section "$(field Section)" utils
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || { echo "Maintainer: $(field Maintainer)"; fail=1; }
[[ "$(field Depends)" == *libc6* ]] || { echo "Depends lacks libc6: $(field Depends)"; fail=1; }
[ -n "$(field Description)" ] || { echo "no Description"; fail=1; }
check contents "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')" \
  "./usr/bin/jexodec ./usr/share/man/man1/jexodec.1.gz "

dpkg-deb -x "$deb" "$tmp/root"
prog=$tmp/root/usr/bin/jexodec
check version "$("$prog" --version)" "jexodec $(field Version)"
check manual "$(zcat "$tmp/root/usr/share/man/man1/jexodec.1.gz" | cmp - docs/jexodec.1 && echo same)" same

expect_run() {  # shown-name, command...
  local shown=$1; shift
  mkdir "$tmp/run"
  cp examples/hello-post.txt "$tmp/run/"
  (cd "$tmp/run" && "$@") > "$tmp/out" || { echo "exit status $? ($shown)"; fail=1; }
  printf '\r\n%s\r\n%s\r\n%s\r\n\r\n%s\r\n' \
    "jexodec v$(field Version) - restores files carried in Jexo-encoded text messages" \
    "Decodes whole files and files posted in parts, over many messages and runs." \
    "History: v1.0 single files, v1.1 files in parts, v1.2 safe final names." \
    "Decoded:  $shown --> GREETING.TXT" > "$tmp/expected"
  cmp "$tmp/out" "$tmp/expected" || { echo "output ($shown):"; cat -A "$tmp/out"; fail=1; }
  check "GREETING.TXT ($shown)" "$(wc -c < "$tmp/run/GREETING.TXT" 2>/dev/null)" 100
  rm -rf "$tmp/run"
}
expect_run hello-post.txt "$prog" hello-post.txt
expect_run - sh -c "\"$prog\" - < hello-post.txt"

if [ $fail -ne 0 ]; then
  echo "the package check failed"
  exit 1
fi
echo "the package decodes the example"
