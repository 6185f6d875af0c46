#!/usr/bin/env bash
# What the decoder workers cost: the batch time of 200 CT slices of
# 512 x 512 (uncompressed and RLE) and of 100 JPEG 2000 (HTJ2K) frames of
# 512 x 512, with the workers (quelix-decoder beside quelix) and without
# them (the same tool alone: JPEG 2000 in a forked child, DCMTK's codecs in
# the process), by hyperfine in one run. Not a test: run it by hand.
#   BUILD=path/to/build  a release build with tests (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
for tool in hyperfine dcmcrle ojph_compress; do
  command -v "${tool}" >/dev/null || { echo "${tool} not found (Debian dcmtk, hyperfine, openjph-tools)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/with" "${work}/without" "${work}/ct" "${work}/rle" "${work}/j2k"
cp "${build}/tools/quelix/quelix" "${build}/tools/quelix/quelix-decoder" "${work}/with/"
cp "${build}/tools/quelix/quelix" "${work}/without/"

# The sample slice scaled to 512 x 512, and its stored values raw.
/usr/bin/python3 bench/scaled_sample.py data/CT_small.dcm "${work}/slice.dcm" 1 "${work}/slice.raw"
dcmcrle "${work}/slice.dcm" "${work}/slice_rle.dcm"
ojph_compress -i "${work}/slice.raw" -o "${work}/slice.j2c" -dims '{512,512}' -num_comps 1 \
  -signed true -bit_depth 16 -downsamp '{1,1}' -reversible true >/dev/null
"${build}/tests/tool/htj2k_wrap" "${work}/slice.dcm" "${work}/slice.j2c" "${work}/slice_j2k.dcm"
for i in $(seq 200); do
  ln -s "${work}/slice.dcm" "${work}/ct/s${i}.dcm"
  ln -s "${work}/slice_rle.dcm" "${work}/rle/s${i}.dcm"
  if [ "${i}" -le 100 ]; then ln -s "${work}/slice_j2k.dcm" "${work}/j2k/s${i}.dcm"; fi
done

for set in ${SETS:-ct rle j2k}; do
  echo "== ${set}: $(ls "${work}/${set}" | wc -l) files, nproc $(nproc)"
  hyperfine --warmup 3 --runs ${RUNS:-15} \
    -n "${set} with workers" "${work}/with/quelix render ${work}/${set}/*.dcm -o ${work}/out_${set}" \
    -n "${set} without" "${work}/without/quelix render ${work}/${set}/*.dcm -o ${work}/out_${set}" \
    2>&1 | grep -E "Time|±|faster|with" || true
done
