#!/usr/bin/env bash
# What parsing in the decoder workers costs: the batch time of 200 CT_small
# files (128 x 128), 200 CT slices of 512 x 512 and 200 RLE ones, for this
# build with its workers against an older build that parses in the process
# (BASE, e.g. one of ee68be5), with its workers and without them (there
# DCMTK's parse and codecs run unsandboxed in the process), by hyperfine in
# one run, the contenders alternated. Not a test: run it by hand.
#   BUILD=path/to/build  a release build with tests (default: build/release)
#   BASE=path/to/folder  the older quelix and quelix-decoder
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
base=${BASE:?set BASE to a folder with an older quelix and quelix-decoder}
for tool in hyperfine dcmcrle; do
  command -v "${tool}" >/dev/null || { echo "${tool} not found (Debian dcmtk, hyperfine)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/new" "${work}/base" "${work}/base_alone" "${work}/out"
cp "${build}/tools/quelix/quelix" "${build}/tools/quelix/quelix-decoder" "${work}/new/"
cp "${base}/quelix" "${base}/quelix-decoder" "${work}/base/"
cp "${base}/quelix" "${work}/base_alone/"
/usr/bin/python3 bench/scaled_sample.py data/CT_small.dcm "${work}/slice.dcm" 1 "${work}/slice.raw"
dcmcrle "${work}/slice.dcm" "${work}/slice_rle.dcm"
for set in small ct rle; do mkdir -p "${work}/${set}"; done
for i in $(seq 200); do
  ln -s "${PWD}/data/CT_small.dcm" "${work}/small/s${i}.dcm"
  ln -s "${work}/slice.dcm" "${work}/ct/s${i}.dcm"
  ln -s "${work}/slice_rle.dcm" "${work}/rle/s${i}.dcm"
done
for set in ${SETS:-small ct rle}; do
  echo "== ${set}: 200 files, nproc $(nproc)"
  hyperfine --warmup 3 --runs ${RUNS:-30} \
    -n "${set} parse in workers" "${work}/new/quelix render ${work}/${set}/*.dcm -o ${work}/out/" \
    -n "${set} base, workers" "${work}/base/quelix render ${work}/${set}/*.dcm -o ${work}/out/" \
    -n "${set} base, no workers" "${work}/base_alone/quelix render ${work}/${set}/*.dcm -o ${work}/out/" \
    2>&1 | grep -E "Time|±|faster|workers" || true
done
