#!/usr/bin/env bash
# --frame all on one worker and on all of them: a 100-frame 512 x 512 file,
# uncompressed, RLE and JPEG-LS (bench/frame_files.sh), each written as PNG
# into a folder, timed with hyperfine (-j 1 and -j N alternated in one run).
# Not a test: run it by hand.
#   QUELIX=path/to/quelix  the tool to measure (default: built with the release preset)
#   JOBS=N                 the workers of the parallel runs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
quelix=${QUELIX:-build/release/tools/quelix/quelix}
jobs=${JOBS:-$(nproc)}
if [ ! -x "${quelix}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target quelix quelix-decoder
fi
command -v hyperfine >/dev/null || { echo "hyperfine not found (Debian package hyperfine)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
source bench/frame_files.sh
make_frame_files "${work}"

for name in frames frames_rle frames_jpegls; do
  echo "=== ${name}"
  run() { echo "${quelix} render ${work}/${name}.dcm --frame all -o ${work}/out-$1 -j $1 --level 40 --width 400"; }
  hyperfine -N -w 2 -r 15 "$(run 1)" "$(run "${jobs}")" | grep -E "Time|Benchmark|faster"
done
