#!/usr/bin/env bash
# Line coverage of core/input/ by the tool fuzzers: each fuzzer built as the
# fuzz preset builds it, with clang's source-based coverage added, run over
# its committed seeds and then for SECONDS_EACH (default 20) seconds of
# fuzzing from them in FORK_JOBS (default 4) jobs, the profiles merged and
# reported by llvm-cov.
# JPEG 2000 frames decode in the fuzzer's process here
# (QX_FUZZ_OPENJPEG=in-process): the forked child that decodes them in
# normal fuzzing ends with _exit and writes no profile. OpenJPEG aborts on
# some broken streams, so each seed runs in a process of its own and the
# fuzzing in libFuzzer's -fork mode, where an abort ends one job only.
# Not a test: run it by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz-coverage
seconds=${SECONDS_EACH:-20}
jobs=${FORK_JOBS:-4}
flags="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQX_BUILD_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF -DQX_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "${build}" -j "$(nproc)" --target fuzz_readers fuzz_render fuzz_record >/dev/null
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+${ASAN_OPTIONS}:}quarantine_size_mb=16:allocator_release_to_os_interval_ms=500"
mkdir -p "${work}/artifacts"
for fuzzer in readers render record; do
  binary="${build}/fuzz/fuzz_${fuzzer}"
  mkdir -p "${work}/${fuzzer}"
  seeds=()
  [ -d "fuzz/corpus/${fuzzer}" ] && seeds=("fuzz/corpus/${fuzzer}")
  # The seeds run twice: with OpenJPEG in the process, and in its child
  # (which counts the parent's side of the child and its sandbox).
  for openjpeg in in-process child; do
    [ ${#seeds[@]} -gt 0 ] || break
    find "${seeds[0]}" -type f -print0 |
      QX_FUZZ_OPENJPEG=${openjpeg} LLVM_PROFILE_FILE="${work}/${fuzzer}-seeds-%p.profraw" \
        xargs -0 -n 1 -P "${jobs}" "${binary}" -runs=1 -rss_limit_mb=2048 >/dev/null 2>&1 || true
  done
  QX_FUZZ_OPENJPEG=in-process LLVM_PROFILE_FILE="${work}/${fuzzer}-run-%p.profraw" \
    "${binary}" -fork="${jobs}" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="${seconds}" -rss_limit_mb=2048 -max_len=1048576 \
    -artifact_prefix="${work}/artifacts/${fuzzer}-" -dict=fuzz/dicom.dict "${work}/${fuzzer}" \
    "${seeds[@]}" >/dev/null 2>&1 || true
done
llvm-profdata merge -sparse "${work}"/*.profraw -o "${work}/merged.profdata"
# An input that stopped a job with OpenJPEG in the process is a finding
# when it also stops the fuzzer with OpenJPEG in its child, or when the
# first frame of its crash that is this project's or OpenJPEG's is this
# project's (the child would hide a fault of the decoder's side here).
for artifact in "${work}/artifacts/"*; do
  [ -f "${artifact}" ] || continue
  name=$(basename "${artifact}")
  binary="${build}/fuzz/fuzz_${name%%-*}"
  finding=yes
  if LLVM_PROFILE_FILE=/dev/null "${binary}" -rss_limit_mb=2048 "${artifact}" >/dev/null 2>&1; then
    first=$(QX_FUZZ_OPENJPEG=in-process LLVM_PROFILE_FILE=/dev/null "${binary}" -rss_limit_mb=2048 \
      "${artifact}" 2>&1 | grep -E '^ +#[0-9]+ ' | grep -m 1 -E 'libopenjp2|/core/' || true)
    [[ "${first}" == */core/* ]] || finding=no
  fi
  if [ "${finding}" = no ]; then
    echo "stops the fuzzer inside OpenJPEG in the process only (kept in ${build}/in-process/): ${name}"
    mkdir -p "${build}/in-process" && cp "${artifact}" "${build}/in-process/"
  else
    echo "finding (copied to fuzz/findings/): ${name}"
    mkdir -p fuzz/findings && cp "${artifact}" fuzz/findings/
  fi
done
objects=(-object "${build}/fuzz/fuzz_render" -object "${build}/fuzz/fuzz_record")
llvm-cov report "${build}/fuzz/fuzz_readers" "${objects[@]}" \
  -instr-profile="${work}/merged.profdata" "${PWD}/core/input/" "${@}"
