#!/usr/bin/env bash
# Line coverage of core/input/ by the tool fuzzers: each fuzzer built as the
# fuzz preset builds it, with clang's source-based coverage added, run over
# its committed seeds and then for SECONDS_EACH (default 20) seconds of
# fuzzing from them, the profiles merged and reported by llvm-cov.
# The forked JPEG 2000 child ends with _exit and writes no profile: its side
# of jpeg2000.cpp is not counted. Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz-coverage
seconds=${SECONDS_EACH:-20}
flags="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQX_BUILD_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF -DQX_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "${build}" -j "$(nproc)" --target fuzz_readers fuzz_render fuzz_record >/dev/null
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
for fuzzer in readers render record; do
  mkdir -p "${work}/${fuzzer}" "${work}/artifacts"
  # fuzz_record has no committed seeds: it starts from nothing.
  seeds=()
  [ -d "fuzz/corpus/${fuzzer}" ] && seeds=("fuzz/corpus/${fuzzer}")
  if [ ${#seeds[@]} -gt 0 ]; then
    LLVM_PROFILE_FILE="${work}/${fuzzer}-seeds-%p.profraw" \
      "${build}/fuzz/fuzz_${fuzzer}" -runs=0 "${seeds[@]}" >/dev/null 2>&1 || true
  fi
  LLVM_PROFILE_FILE="${work}/${fuzzer}-run-%p.profraw" \
    "${build}/fuzz/fuzz_${fuzzer}" -max_total_time="${seconds}" -rss_limit_mb=2048 \
    -artifact_prefix="${work}/artifacts/" -dict=fuzz/dicom.dict "${work}/${fuzzer}" \
    "${seeds[@]}" >/dev/null 2>&1 || true
done
llvm-profdata merge -sparse "${work}"/*.profraw -o "${work}/merged.profdata"
objects=(-object "${build}/fuzz/fuzz_render" -object "${build}/fuzz/fuzz_record")
if ls "${work}/artifacts/"* >/dev/null 2>&1; then
  echo "findings (copied to fuzz/findings/):" && mkdir -p fuzz/findings && cp "${work}/artifacts/"* fuzz/findings/
fi
llvm-cov report "${build}/fuzz/fuzz_readers" "${objects[@]}" \
  -instr-profile="${work}/merged.profdata" "${PWD}/core/input/" "${@}"
