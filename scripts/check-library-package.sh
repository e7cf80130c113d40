#!/usr/bin/env bash
# The library's side of the package check (run by check-package.sh): what
# `cmake --install --strip` put below PREFIX for the library; libjexo0 and
# libjexo-dev as made beside the program's package (the same bytes in two
# runs, their fields, their contents, the control files that tell
# dpkg-shlibdeps about the library, no error from lintian); then, as root, it
# installs both with apt-get, builds examples/decode_chunks.c and
# tests/install/consumer.c against the installed files through pkg-config and
# find_package, runs them, and removes the packages again. The install is
# skipped (and said so) when not root or when libjexo0 is installed already,
# so that a user's own is never removed.
#   check-library-package.sh PACKAGE_DIR PACKAGE_DIR_AGAIN PREFIX
# Needs lintian and pkg-config besides what check-package.sh needs.
set -euo pipefail
cd "$(dirname "$0")/.."
pkg=$1 pkg2=$2 prefix=$3
for tool in lintian pkg-config; do
  command -v $tool >/dev/null || { echo "$tool not found (Debian: apt-get install $tool)"; exit 1; }
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=lib/$multiarch
tmp=$(mktemp -d)
installed_here=0
cleanup() {
  if [ $installed_here = 1 ]; then
    apt-get -o DPkg::Lock::Timeout=300 purge -y libjexo-dev libjexo0 > "$tmp/purge.log" 2>&1 ||
      { echo "could not remove libjexo0 and libjexo-dev:"; cat "$tmp/purge.log"; }
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail=0
check() {  # what, got, expected
  if [ "$2" != "$3" ]; then
    printf '%s: got [%s], expected [%s]\n' "$1" "$2" "$3"
    fail=1
  fi
}

check "installed library" "$(cd "$prefix" && find ./include ./lib ! -type d | sort | tr '\n' ' ')" \
  "./include/jexo.h ./$libdir/cmake/jexo/jexo-config-version.cmake ./$libdir/cmake/jexo/jexo-config.cmake ./$libdir/cmake/jexo/jexo-targets-relwithdebinfo.cmake ./$libdir/cmake/jexo/jexo-targets.cmake ./$libdir/libjexo.a ./$libdir/libjexo.so ./$libdir/libjexo.so.0 ./$libdir/pkgconfig/jexo.pc "
[[ "$(file -b "$prefix/$libdir/libjexo.so.0")" == *", stripped"* ]] || { echo "libjexo.so.0 is not stripped"; fail=1; }
check "jexo.pc prefix" "$(sed -n 's/^prefix=//p' "$prefix/$libdir/pkgconfig/jexo.pc")" "$prefix"

lib=$(echo "$pkg"/libjexo0_*.deb) dev=$(echo "$pkg"/libjexo-dev_*.deb)
[ -f "$lib" ] && [ -f "$dev" ] || { echo "libjexo0 or libjexo-dev not made: $(ls "$pkg")"; exit 1; }
for deb in "$lib" "$dev"; do
  cmp "$deb" "$pkg2/$(basename "$deb")" || { echo "two packages $(basename "$deb") of the same tree differ"; fail=1; }
done
version=$(dpkg-deb -f "$lib" Version)
check "libjexo0 Section" "$(dpkg-deb -f "$lib" Section)" libs
check "libjexo-dev Section" "$(dpkg-deb -f "$dev" Section)" libdevel
[[ "$(dpkg-deb -f "$lib" Depends)" == *libc6* ]] || { echo "libjexo0's Depends lacks libc6: $(dpkg-deb -f "$lib" Depends)"; fail=1; }
check "libjexo-dev Depends" "$(dpkg-deb -f "$dev" Depends)" "libjexo0 (= $version)"
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6 ($7 == "->" ? " -> " $8 : "")}' | sort | tr '\n' ' '; }
check "libjexo0 contents" "$(contents "$lib")" \
  "./usr/$libdir/libjexo.so.0 ./usr/share/doc/libjexo0/changelog.Debian.gz ./usr/share/doc/libjexo0/changelog.gz ./usr/share/doc/libjexo0/copyright "
check "libjexo-dev contents" "$(contents "$dev")" \
  "./usr/include/jexo.h ./usr/$libdir/cmake/jexo/jexo-config-version.cmake ./usr/$libdir/cmake/jexo/jexo-config.cmake ./usr/$libdir/cmake/jexo/jexo-targets-relwithdebinfo.cmake ./usr/$libdir/cmake/jexo/jexo-targets.cmake ./usr/$libdir/libjexo.a ./usr/$libdir/libjexo.so -> libjexo.so.0 ./usr/$libdir/pkgconfig/jexo.pc ./usr/share/doc/libjexo-dev/changelog.Debian.gz ./usr/share/doc/libjexo-dev/changelog.gz ./usr/share/doc/libjexo-dev/copyright "
dpkg-deb -e "$lib" "$tmp/control"
check "libjexo0 symbols" "$(cmp "$tmp/control/symbols" cmake/libjexo0.symbols && echo same)" same
check "libjexo0 shlibs" "$(cat "$tmp/control/shlibs")" "libjexo 0 libjexo0 (>= ${version%%-*})"
check "libjexo0 triggers" "$(cat "$tmp/control/triggers")" "activate-noawait ldconfig"
dpkg-deb -x "$lib" "$tmp/root"
dpkg-deb --fsys-tarfile "$(echo "$pkg"/jexodec_*.deb)" | tar -xO ./usr/share/doc/jexodec/copyright > "$tmp/copyright"
check "libjexo0 copyright" "$(cmp "$tmp/root/usr/share/doc/libjexo0/copyright" "$tmp/copyright" && echo same)" same
check "libjexo-dev copyright" \
  "$(dpkg-deb --fsys-tarfile "$dev" | tar -xO ./usr/share/doc/libjexo-dev/copyright | cmp - "$tmp/copyright" && echo same)" same
bash tests/install/check_exports.sh "$tmp/root/usr/$libdir/libjexo.so.0" cmake/libjexo0.symbols --no-side-effects || fail=1

# No error; the warnings are shown. CPack's own postinst and postrm call
# ldconfig beside the trigger (maintscript-calls-ldconfig), which it cannot
# be told to leave out.
lintian --fail-on error "$(echo "$pkg"/jexodec_*.deb)" "$lib" "$dev" > "$tmp/lintian.log" 2>&1 ||
  { echo "lintian finds errors:"; fail=1; }
grep -v 'running with root privileges' "$tmp/lintian.log" || true

if [ "$(id -u)" != 0 ]; then
  echo "not root: libjexo0 and libjexo-dev are not installed and built against"
elif dpkg -s libjexo0 >/dev/null 2>&1; then
  echo "libjexo0 is installed already: the packages are not installed and built against"
else
  # One package check at a time on this machine installs them.
  exec 9> /run/lock/libjexo-package-check.lock
  flock 9
  installed_here=1
  apt-get -o DPkg::Lock::Timeout=300 install -y "$lib" "$dev" > "$tmp/install.log" 2>&1 ||
    { echo "apt-get install failed:"; cat "$tmp/install.log"; exit 1; }
  strict=(-std=c99 -Wall -Wextra -pedantic -Werror)
  check "pkg-config libdir" "$(pkg-config --variable=libdir jexo)" "/usr/$libdir"
  run() {  # what, program
    local loads
    loads=$(ldd "$1")  # whole, before grep -q (which, stopping early, could fail ldd with SIGPIPE)
    grep -q "libjexo.so.0 => /.*$libdir/libjexo.so.0" <<<"$loads" || { echo "$1 does not load the installed library"; fail=1; }
    "$@" > "$tmp/out" || { echo "$1 failed:"; cat "$tmp/out"; fail=1; }
  }
  # shellcheck disable=SC2046
  cc "${strict[@]}" examples/decode_chunks.c $(pkg-config --cflags --libs jexo) -o "$tmp/decode_chunks"
  run "$tmp/decode_chunks" examples/hello-post.txt
  cmp -s "$tmp/out" examples/decode_chunks.expected || { echo "decode_chunks prints:"; cat "$tmp/out"; fail=1; }
  # shellcheck disable=SC2046
  cc "${strict[@]}" tests/install/consumer.c $(pkg-config --cflags --libs jexo) -o "$tmp/consumer"
  run "$tmp/consumer"
  cmake -S tests/install/cmake_consumer -B "$tmp/cmake" -DCONSUMER_LANGUAGE=C > "$tmp/cmake.log" 2>&1 &&
    cmake --build "$tmp/cmake" >> "$tmp/cmake.log" 2>&1 ||
    { echo "find_package(jexo) against the package fails:"; cat "$tmp/cmake.log"; exit 1; }
  run "$tmp/cmake/consumer_c"
  "$tmp/cmake/consumer_c_static" > "$tmp/out" || { echo "consumer_c_static failed:"; cat "$tmp/out"; fail=1; }
  apt-get -o DPkg::Lock::Timeout=300 purge -y libjexo-dev libjexo0 > "$tmp/purge.log" 2>&1 ||
    { echo "apt-get purge failed:"; cat "$tmp/purge.log"; fail=1; }
  installed_here=0
  [ ! -e /usr/include/jexo.h ] && [ ! -e "/usr/$libdir/libjexo.so.0" ] || { echo "files left after the purge"; fail=1; }
fi
exit $fail
