#!/usr/bin/env bash
# Installs the library from a build tree into a temporary prefix and uses it
# as a user would: the installed files are the promised ones, jexo.h compiles
# alone as strict C99 and C++17, consumer.c and consumer.cpp are built
# through pkg-config and through find_package(jexo) and run, and so is
# examples/decode_chunks.c on examples/hello-post.txt, whose output is
# compared with examples/decode_chunks.expected.
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION [EXTRA_FLAGS]
# EXTRA_FLAGS go to every compile and link (the sanitizers' flags, so that
# programs can load a library built with them).
set -euo pipefail
build=$1 src=$2 version=$3 extra=${4:-}
here=$src/tests/install
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
status=0
fail() { echo "$*"; status=1; }

for component in library library_dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
pcdir=$(dirname "$(find "$prefix" -name jexo.pc)")
libdir=$(dirname "$pcdir")
lib=${libdir#"$prefix/"}
installed=$(cd "$prefix" && find . ! -type d | sed 's/jexo-targets-.*\.cmake/jexo-targets-CONFIG.cmake/' | sort | tr '\n' ' ')
cm=./$lib/cmake/jexo
[ "$installed" = "./include/jexo.h $cm/jexo-config-version.cmake $cm/jexo-config.cmake $cm/jexo-targets-CONFIG.cmake $cm/jexo-targets.cmake ./$lib/libjexo.a ./$lib/libjexo.so ./$lib/libjexo.so.0 ./$lib/pkgconfig/jexo.pc " ] ||
  fail "installed: $installed"
[ "$(readlink "$libdir/libjexo.so")" = libjexo.so.0 ] && [ ! -L "$libdir/libjexo.so.0" ] ||
  fail "libjexo.so should link to the file libjexo.so.0: $(ls -l "$libdir"/libjexo.so*)"
cmp -s "$prefix/include/jexo.h" "$src/include/jexo.h" || fail "the installed jexo.h is not include/jexo.h"
# The header's version is the release's (jexo_version() returns the former).
grep -q "^#define JEXO_VERSION_STRING \"$version\"$" "$prefix/include/jexo.h" &&
  grep -q "^#define JEXO_VERSION_MAJOR ${version%%.*}$" "$prefix/include/jexo.h" &&
  grep -q "^#define JEXO_VERSION_MINOR ${version#*.}$" "$prefix/include/jexo.h" ||
  fail "jexo.h's JEXO_VERSION_* are not $version"

# The header alone, twice (its guard), in the strictest modes users build in.
printf '#include <jexo.h>\n#include <jexo.h>\n' > "$tmp/header.c"
cc -std=c99 -Wall -Wextra -pedantic -Werror -Wstrict-prototypes -Wmissing-prototypes -I"$prefix/include" \
  -fsyntax-only "$tmp/header.c" || fail "jexo.h is not clean C99"
c++ -std=c++17 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -fsyntax-only -x c++ "$tmp/header.c" ||
  fail "jexo.h is not clean C++17"

run() {  # name, program: runs it, which must load the installed library
  local name=$1 prog=$2 needs loads
  needs=$(readelf -d "$prog" | grep -c 'NEEDED.*libjexo' || true)
  # Whole, before grep -q: with pipefail, a grep that stops early could fail
  # ldd with SIGPIPE.
  loads=$(LD_LIBRARY_PATH=$libdir ldd "$prog")
  case $name in
    *static*) [ "$needs" = 0 ] || fail "$name loads libjexo.so" ;;
    *) [ "$needs" = 1 ] || fail "$name does not load libjexo.so.0"
       grep -q "libjexo.so.0 => $libdir/libjexo.so.0" <<<"$loads" ||
         fail "$name does not load the installed libjexo.so.0" ;;
  esac
  LD_LIBRARY_PATH=$libdir "$prog" > "$tmp/out" || { fail "$name failed:"; cat "$tmp/out"; }
}

export PKG_CONFIG_PATH=$pcdir
[ "$(pkg-config --modversion jexo)" = "$version" ] || fail "pkg-config --modversion: $(pkg-config --modversion jexo)"
strict_c=(-std=c99 -Wall -Wextra -pedantic -Werror)
strict_cxx=(-std=c++17 -Wall -Wextra -pedantic -Werror)
# shellcheck disable=SC2046,SC2086
{
  cc "${strict_c[@]}" $extra "$here/consumer.c" $(pkg-config --cflags --libs jexo) -o "$tmp/pc_c"
  run "pkg-config, C" "$tmp/pc_c"
  c++ "${strict_cxx[@]}" $extra "$here/consumer.cpp" $(pkg-config --cflags --libs jexo) -o "$tmp/pc_cpp"
  run "pkg-config, C++" "$tmp/pc_cpp"
  # Static: --static adds what libjexo.a needs; -l:libjexo.a makes the linker
  # take it rather than the shared library beside it.
  cc "${strict_c[@]}" $extra "$here/consumer.c" \
    $(pkg-config --static --cflags --libs jexo | sed 's/-ljexo\b/-l:libjexo.a/') -o "$tmp/pc_c_static"
  run "pkg-config, C, static" "$tmp/pc_c_static"
}

for language in C CXX; do
  out=$tmp/cmake-$language
  cmake -S "$here/cmake_consumer" -B "$out" -DCONSUMER_LANGUAGE=$language -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_${language}_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" > "$out.log" 2>&1 &&
    cmake --build "$out" >> "$out.log" 2>&1 || { fail "the find_package project ($language) does not build:"; cat "$out.log"; }
done
for prog in C/consumer_c C/consumer_c_static CXX/consumer_cpp; do
  [ -x "$tmp/cmake-$prog" ] && run "find_package, ${prog#*/}" "$tmp/cmake-$prog"
done
# The example, as its comment says to build it.
# shellcheck disable=SC2046,SC2086
cc "${strict_c[@]}" $extra "$src/examples/decode_chunks.c" $(pkg-config --cflags --libs jexo) -o "$tmp/decode_chunks"
LD_LIBRARY_PATH=$libdir "$tmp/decode_chunks" "$src/examples/hello-post.txt" > "$tmp/example.out" ||
  fail "decode_chunks exits with $?"
cmp -s "$tmp/example.out" "$src/examples/decode_chunks.expected" ||
  { fail "decode_chunks on hello-post.txt prints:"; cat "$tmp/example.out"; }
exit $status
