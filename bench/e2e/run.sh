#!/usr/bin/env bash
# The end-to-end benchmark: builds jexodec, the test encoder and the floors
# optimised, then measures every case round-robin (see e2e_bench.cpp).
#   bash bench/e2e/run.sh [e2e_bench options, e.g. --rounds 7 --cases random,multipart]
# It builds in a directory of its own, build-bench, as a Release build with
# the tests and the benchmarks configured: the test encoder (jexoenc) lives
# with the tests and needs GoogleTest, and configuring the benchmarks needs
# Google Benchmark (Debian: libgtest-dev libbenchmark-dev), beside g++,
# cmake and make. Only jexodec, jexoenc, floors and e2e_bench are built.
# Inputs are generated once into $TMPDIR/jexodec-e2e-bench (or /tmp/...) and
# reused; they take about 6 GB. Another jexodec can be measured beside the
# new one in the same run: --jexodec before=PATH. With --nosync every jexodec
# is measured a second time with JEXODEC_SYNC=0, as "LABEL nosync".
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-bench
log=$build/configure.log
mkdir -p "$build"
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DJEXODEC_TESTS=ON -DJEXODEC_BENCH=ON > "$log" 2>&1; then
  cat "$log" >&2
  echo "bench/e2e/run.sh: configuring $build failed; the benchmark needs GoogleTest" \
       "(for the test encoder jexoenc) and Google Benchmark (Debian: apt-get install" \
       "libgtest-dev libbenchmark-dev)" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target jexodec jexoenc floors e2e_bench >/dev/null
mkdir -p "$build/bench-bin"
ln -sf "$PWD/$build/tests/jexoenc" "$build/bench-bin/jexoenc"
ln -sf "$PWD/$build/bench/e2e/floors" "$build/bench-bin/floors"
exec "$build/bench/e2e/e2e_bench" --bin "$build/bench-bin" --jexodec "jexodec=$build/jexodec" "$@"
