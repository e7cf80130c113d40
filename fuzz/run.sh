#!/usr/bin/env bash
# Fuzzes the targets of fuzz/ with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (needs clang++ with libFuzzer).
#
#   bash fuzz/run.sh --time N [TARGET...]  every target (or the named ones) for
#                                           N seconds, all at once; new inputs
#                                           go into fuzz/corpus/TARGET/
#   bash fuzz/run.sh --short [TARGET...]   a short run for CI: 10 seconds each,
#                                           new inputs are not kept
#   bash fuzz/run.sh --merge [TARGET...]   minimises each corpus in place, by
#                                           edges; inputs of past findings,
#                                           named regression_*, are kept
#   bash fuzz/run.sh --check               exit status 0 when clang++ can
#                                           build libFuzzer programs
#
# Builds into build-fuzz/. A crashing input is saved in
# build-fuzz/artifacts/TARGET/ and its log shown; the exit status is then 1.
set -euo pipefail
cd "$(dirname "$0")/.."
# The targets work in a scratch directory of their own: every path they get
# is absolute.
root=$PWD

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

can_fuzz() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

mode= seconds=
case "${1:-}" in
  --time) [ $# -ge 2 ] || usage; mode=fuzz seconds=$2; shift 2 ;;
  --short) mode=short seconds=10; shift ;;
  --merge) mode=merge; shift ;;
  --check) can_fuzz; exit ;;
  *) usage ;;
esac
[[ $mode != fuzz || $seconds =~ ^[1-9][0-9]*$ ]] || usage
can_fuzz || { echo "fuzz/run.sh: clang++ cannot build libFuzzer programs" >&2; exit 2; }

out=$root/build-fuzz
# Scratch directories in memory where there is room: on a disk file system
# the renames of the part-info file flush data and slow the targets down.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJEXODEC_FUZZ=ON -DJEXODEC_TESTS=OFF >/dev/null
cmake --build "$out" -j "$jobs" >/dev/null
mapfile -t all <"$out/fuzz/fuzz-targets.txt"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "fuzz/run.sh: no target '$t' (have: ${all[*]})" >&2; exit 2; }
done

if [ "$mode" = merge ]; then
  for t in "${targets[@]}"; do
    fresh="$out/merged/$t"
    rm -rf "$fresh" && mkdir -p "$fresh"
    # Edges only: a few dozen inputs that reach every edge the corpus reaches.
    "$out/fuzz/fuzz_$t" -merge=1 -use_counters=0 "$fresh" "$root/fuzz/corpus/$t" >"$out/merge-$t.log" 2>&1
    # Inputs of past findings stay under their own names.
    find "fuzz/corpus/$t" -maxdepth 1 -name 'regression_*' -exec cp {} "$fresh/" \;
    rm -rf "fuzz/corpus/$t" && mv "$fresh" "fuzz/corpus/$t"
    echo "$t: $(ls "fuzz/corpus/$t" | wc -l) inputs"
  done
  exit 0
fi

# All targets at once, each on one core.
declare -A pid
for t in "${targets[@]}"; do
  mkdir -p "$out/artifacts/$t" "fuzz/corpus/$t"
  corpora=("$root/fuzz/corpus/$t")
  if [ "$mode" = short ]; then
    rm -rf "$out/new/$t" && mkdir -p "$out/new/$t"
    corpora=("$out/new/$t" "$root/fuzz/corpus/$t")
  fi
  "$out/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=20000 -rss_limit_mb=2048 -dict="$root/fuzz/jexo.dict" \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" "${corpora[@]}" >"$out/$t.log" 2>&1 &
  pid[$t]=$!
done
failed=0
for t in "${targets[@]}"; do
  if wait "${pid[$t]}"; then
    echo "$t: $(grep -E '^#[0-9]+' "$out/$t.log" | tail -1)"
  else
    echo "$t: FAILED, log $out/$t.log:"
    tail -40 "$out/$t.log"
    failed=1
  fi
done
exit $failed
