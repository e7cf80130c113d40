#!/usr/bin/env bash
# Fuzzes AutoDecode with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#   bash fuzz/run.sh [SECONDS]    (default 60); new inputs go to fuzz/corpus/
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Isrc \
  fuzz/fuzz_auto_decode.cpp $(git ls-files 'src/*.cpp' | grep -v src/app/main.cpp) -o "$out/fuzz_auto_decode"
"$out/fuzz_auto_decode" -max_total_time="$seconds" -max_len=20000 "$PWD/fuzz/corpus"
