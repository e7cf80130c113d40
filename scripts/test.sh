#!/usr/bin/env bash
# Builds jexodec twice (optimised, then with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite on each build,
# then reruns the optimised build's suite with the CPU's vector features
# disabled one more at a time, down to none, so every variant, the portable
# code included, is tested on any machine that has it; then builds
# the Debian package and runs what it unpacks to; at last fuzzes every fuzz
# target briefly where clang++ has libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJEXODEC_TESTS=ON -DJEXODEC_TEST_HOOKS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== regular build"
run_suite build -DJEXODEC_BENCH=ON  # the benchmarks are built, never run for time
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DJEXODEC_SANITIZE=ON
# The library and its test of 8 threads at once with ThreadSanitizer: a
# small build of its own, since the sanitizer slows the suite many times.
echo "== ThreadSanitizer build (the library and its threads test only)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJEXODEC_TESTS=ON -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target lib_threads_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/lib_threads_test
# Features disabled one more at a time, so that every variant the dispatcher
# can pick meets the suite: the CRC-32 goes from vpclmulqdq_avx512 to
# vpclmulqdq_avx2 and the run of plain reads from avx512vbmi2 to avx2 (both
# need avx512f, as does the run that folds its bytes into the CRC-32 as it
# goes), then the CRC-32 to pclmulqdq_avx, the line kernels from avx2 to
# portable, then the CRC-32 to pclmulqdq; the steps skip the long tests, the
# last one (portable code only) runs them all.
for disabled in avx512f vpclmulqdq vpclmulqdq,avx2 vpclmulqdq,avx2,avx; do
  echo "== regular build, CPU features disabled: $disabled"
  JEXODEC_DISABLE_CPU_FEATURES=$disabled ctest --test-dir build -j "$jobs" --output-on-failure -LE long
done
echo "== portable code only (regular build, every CPU feature disabled)"
JEXODEC_DISABLE_CPU_FEATURES=all ctest --test-dir build -j "$jobs" --output-on-failure
echo "== Python module (installed into a venv with the README's line, and its tests)"
bash scripts/python-test.sh build/jexodec
echo "== Debian package (built, unpacked, and run on the example)"
bash scripts/check-package.sh
echo "== short fuzz run"
if bash fuzz/run.sh --check; then
  bash fuzz/run.sh --short
else
  echo "skipped: clang++ with libFuzzer not found (Debian: clang)"
fi
