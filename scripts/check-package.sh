#!/usr/bin/env bash
# Builds jexodec as on a machine without GoogleTest (the default settings,
# GoogleTest hidden from CMake), checks that `cmake --install --strip`
# installs the program, stripped, the manual, the bash completion and the
# licence and nothing else, then makes the Debian package twice, two seconds
# apart, and checks that both have the same bytes; runs lintian --pedantic
# on it, which must show no error and no warning; unpacks it with dpkg-deb
# into a temporary directory, checks its metadata and contents (the copyright
# file with the licence, the changelogs, the completion), decodes the shipped
# example with the unpacked program, from the file and from a pipe; checks
# the Homepage field that -DJEXODEC_HOMEPAGE gives; and at last builds the
# package from two copies of the sources at two other paths, in build folders
# of other names, and checks that the two have the same bytes. The
# library's packages, made beside the program's, are checked by
# scripts/check-library-package.sh.
#   bash scripts/check-package.sh [BUILD_DIR]    (default: build-package)
# Needs cmake, dpkg-dev, file (for dpkg-shlibdeps) and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The package's settings are given each time, so that an earlier run's cache
# cannot leak into this one.
configure() {  # homepage
  # The package's prefix, /usr, gives the library Debian's multiarch directory.
  cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DJEXODEC_HOMEPAGE="$1" > "$tmp/configure.log"
}
configure ""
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
cmake --install "$dir" --prefix "$tmp/prefix" --strip >/dev/null
check installed "$(cd "$tmp/prefix" && find . -type f ! -path './include/*' ! -path './lib/*' | sort | tr '\n' ' ')" \
  "./bin/jexodec ./share/bash-completion/completions/jexodec ./share/doc/jexodec/LICENSE ./share/man/man1/jexodec.1 "
[[ "$(file -b "$tmp/prefix/bin/jexodec")" == *", stripped"* ]] ||
  { echo "cmake --install --strip left the program unstripped: $(file -b "$tmp/prefix/bin/jexodec")"; fail=1; }
check "installed LICENSE" "$(cmp "$tmp/prefix/share/doc/jexodec/LICENSE" LICENSE && echo same)" same

package() {  # output directory; prints the program's .deb made there
  (cd "$dir" && cpack -G DEB -B "$1") > "$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; exit 1; }
  local debs=("$1"/jexodec_*.deb)
  [ ${#debs[@]} -eq 1 ] || { echo "expected one jexodec .deb, found: ${debs[*]}" >&2; exit 1; }
  echo "${debs[0]}"
}
deb=$(package "$tmp/pkg")
echo "package: $(basename "$deb")"
# The same tree packed again a little later gives the same bytes: every time
# stamp in it is the last commit's (or the newest CHANGELOG.md entry's day).
sleep 2
deb2=$(package "$tmp/pkg2")
cmp "$deb" "$deb2" || { echo "two packages of the same tree differ"; fail=1; }

# Debian's own judgement: no error and no warning, pedantic tags included
# (the information and pedantic ones are shown, and allowed).
if command -v lintian >/dev/null; then
  lintian --pedantic -I "$deb" > "$tmp/lintian" 2>&1 || true
  if grep -q '^[EW]: ' "$tmp/lintian"; then
    echo "lintian finds errors or warnings:"
    cat "$tmp/lintian"
    fail=1
  fi
else
  echo "lintian not found (Debian: lintian)"
  fail=1
fi

field() { dpkg-deb -f "$deb" "$1"; }
upstream=$(field Version)
upstream=${upstream%-*}
check Version "$(field Version)" "$upstream-1"
check Package "$(field Package)" jexodec
check Section "$(field Section)" utils
# The form only: without -DJEXODEC_DEB_MAINTAINER the field is the project's
# stand-in at a reserved domain, which configure reports.
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || { echo "Maintainer: $(field Maintainer)"; fail=1; }
check Homepage "$(field Homepage)" ""
[[ "$(field Depends)" == *libc6* ]] || { echo "Depends lacks libc6: $(field Depends)"; fail=1; }
[ -n "$(field Description)" ] || { echo "no Description"; fail=1; }
check contents "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')" \
  "./usr/bin/jexodec ./usr/share/bash-completion/completions/jexodec ./usr/share/doc/jexodec/changelog.Debian.gz ./usr/share/doc/jexodec/changelog.gz ./usr/share/doc/jexodec/copyright ./usr/share/lintian/overrides/jexodec ./usr/share/man/man1/jexodec.1.gz "
check owners "$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)" root/root

dpkg-deb -x "$deb" "$tmp/root"
prog=$tmp/root/usr/bin/jexodec
check version "$("$prog" --version)" "jexodec $upstream"
check manual "$(zcat "$tmp/root/usr/share/man/man1/jexodec.1.gz" | cmp - docs/jexodec.1 && echo same)" same
doc=$tmp/root/usr/share/doc/jexodec
check changelog "$(zcat "$doc/changelog.gz" | cmp - CHANGELOG.md && echo same)" same
zcat "$doc/changelog.Debian.gz" > "$tmp/changelog.Debian"
check "changelog.Debian Version" "$(dpkg-parsechangelog -l "$tmp/changelog.Debian" -S Version)" "$(field Version)"
check "changelog.Debian Maintainer" "$(dpkg-parsechangelog -l "$tmp/changelog.Debian" -S Maintainer)" "$(field Maintainer)"
# The completion, as bash-completion loads it on first use: it names the
# program, and completes an option.
completion=$tmp/root/usr/share/bash-completion/completions/jexodec
check "complete -p" "$(bash -c "source '$completion' && complete -p jexodec")" "complete -o filenames -F _jexodec jexodec"
check "completion of --str" \
  "$(bash -c "source '$completion' && COMP_WORDS=(jexodec --str) COMP_CWORD=1 && _jexodec; echo \"\${COMPREPLY[*]}\"")" \
  "--strict"
copyright=$doc/copyright
check "copyright Format" "$(sed -n 1p "$copyright")" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
check "copyright Upstream-Name" "$(grep '^Upstream-Name:' "$copyright")" "Upstream-Name: jexodec"
check "copyright Files" "$(grep '^Files:' "$copyright")" "Files: *"
check "copyright Copyright" "$(grep '^Copyright:' "$copyright")" \
  "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)"
check "copyright License" "$(grep '^License:' "$copyright")" "License: MIT"
# The licence's text, from "Permission" on, indented by one space, " ." for
# an empty line.
check "licence in copyright" \
  "$(sed -n '/^License: MIT$/,$p' "$copyright" | sed 1d | sed -e 's/^ \.$//' -e 's/^ //' | cmp - <(sed -n '/^Permission/,$p' LICENSE) && echo same)" same

expect_run() {  # shown-name, command...
  local shown=$1; shift
  mkdir "$tmp/run"
  cp examples/hello-post.txt "$tmp/run/"
  (cd "$tmp/run" && "$@") > "$tmp/out" || { echo "exit status $? ($shown)"; fail=1; }
  printf '\r\n%s\r\n%s\r\n%s\r\n\r\n%s\r\n' \
    "jexodec v$upstream - restores files carried in Jexo-encoded text messages" \
    "Decodes whole files and files posted in parts, over many messages and runs." \
    "History: v1.0 single files, v1.1 files in parts, v1.2 safe final names." \
    "Decoded:  $shown --> GREETING.TXT" > "$tmp/expected"
  cmp "$tmp/out" "$tmp/expected" || { echo "output ($shown):"; cat -A "$tmp/out"; fail=1; }
  check "GREETING.TXT ($shown)" "$(wc -c < "$tmp/run/GREETING.TXT" 2>/dev/null)" 100
  rm -rf "$tmp/run"
}
expect_run hello-post.txt "$prog" hello-post.txt
expect_run - sh -c "\"$prog\" - < hello-post.txt"

# libjexo0 and libjexo-dev, made beside it.
bash scripts/check-library-package.sh "$tmp/pkg" "$tmp/pkg2" "$tmp/prefix" || fail=1

# -DJEXODEC_HOMEPAGE gives the Homepage field and the copyright file's Source.
url=https://jexodec.example/
configure "$url"
deb=$(package "$tmp/pkg-homepage")
check "Homepage (configured)" "$(field Homepage)" "$url"
check "copyright Source (configured)" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/jexodec/copyright | grep '^Source:')" "Source: $url"
configure ""

# From any clone and build folder, the same package: two copies of the
# sources (without .git, so both take their time stamps from CHANGELOG.md),
# at paths of different lengths, built in folders of different names.
copy_sources() {  # destination
  mkdir -p "$1"
  tar -C . --exclude='./build*' --exclude=./.git --exclude=./demo -cf - . | tar -C "$1" -xf -
}
copy_sources "$tmp/one/src"
copy_sources "$tmp/two/a/longer/path/jexodec"
for tree in "$tmp/one/src:$tmp/one/build" "$tmp/two/a/longer/path/jexodec:$tmp/two/out-of-tree"; do
  cmake -S "${tree%%:*}" -B "${tree#*:}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_INSTALL_PREFIX=/usr > "$tmp/configure.log"
  cmake --build "${tree#*:}" -j "$jobs" >/dev/null
done
dir=$tmp/one/build
one=$(package "$tmp/pkg-one")
dir=$tmp/two/out-of-tree
two=$(package "$tmp/pkg-two")
cmp "$one" "$two" || { echo "the packages of two copies of the sources differ"; fail=1; }

if [ $fail -ne 0 ]; then
  echo "the package check failed"
  exit 1
fi
echo "the package decodes the example"
