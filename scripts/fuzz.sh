#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each for a
# bounded time, starting from its committed seed corpus. Exits non-zero on
# any finding; the crashing input is left in build/fuzz/findings/. A run that
# needs more than 512 MiB, or allocates that much at once, is a finding too
# (the tool's limits must stop memory bombs first); the tool's fuzzers take
# inputs of up to 1 MiB with the DICOM dictionary.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build/fuzz/findings
# AddressSanitizer keeps 256 MiB of freed memory in quarantine by default,
# half of the memory limit, and keeps freed memory from the system: a small
# quarantine and a frequent release leave the limit to what the inputs need.
export ASAN_OPTIONS="${ASAN_OPTIONS:+${ASAN_OPTIONS}:}quarantine_size_mb=16:allocator_release_to_os_interval_ms=500"
status=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work"
  options=()
  if [ "$name" != fuzz_library ]; then
    options=(-max_len=1048576 -dict=fuzz/dicom.dict)
  fi
  echo "=== ${name}: ${seconds} s from ${seeds}"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -malloc_limit_mb=512 \
      "${options[@]}" -artifact_prefix="build/fuzz/findings/${name}-" "$work" "$seeds" \
      2>"build/fuzz/${name}.log"; then
    tail -40 "build/fuzz/${name}.log"
    echo "=== ${name}: FINDING (input saved under build/fuzz/findings/)"
    status=1
  else
    tail -1 "build/fuzz/${name}.log"
  fi
done
exit $status
