#!/usr/bin/env bash
# What the decoder workers cost: the batch time of 200 CT slices of 512 x 512
# (uncompressed and RLE), of 100 JPEG 2000 (HTJ2K) frames of 512 x 512 and of
# 200 CT_small files (128 x 128), for the tool with its workers (quelix-decoder
# beside quelix) against the same build decoding everything in its own
# process, unsandboxed (bench/quelix_in_process). hyperfine runs ROUNDS
# rounds of RUNS runs of each, the order of the two swapped every round, so
# that both see the same machine; the medians over all rounds and their
# ratio are printed. Not a test: run it by hand.
#   BUILD=path/to/build  a release build with tests and benchmarks (default: build/release)
#   SETS="ct rle j2k small"  the batches;  JOBS=N  -j (default: nproc)
#   ROUNDS=6 RUNS=5
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
jobs=${JOBS:-$(nproc)}
for tool in hyperfine dcmcrle ojph_compress; do
  command -v "${tool}" >/dev/null || { echo "${tool} not found (Debian dcmtk, hyperfine, openjph-tools)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/with" "${work}/ct" "${work}/rle" "${work}/j2k" "${work}/small"
cp "${build}/tools/quelix/quelix" "${build}/tools/quelix/quelix-decoder" "${work}/with/"
cp "${build}/bench/quelix_in_process" "${work}/"

# The sample slice scaled to 512 x 512, and its stored values raw.
/usr/bin/python3 bench/scaled_sample.py data/CT_small.dcm "${work}/slice.dcm" 1 "${work}/slice.raw"
dcmcrle "${work}/slice.dcm" "${work}/slice_rle.dcm" 2>/dev/null
ojph_compress -i "${work}/slice.raw" -o "${work}/slice.j2c" -dims '{512,512}' -num_comps 1 \
  -signed true -bit_depth 16 -downsamp '{1,1}' -reversible true >/dev/null
"${build}/tests/tool/htj2k_wrap" "${work}/slice.dcm" "${work}/slice.j2c" "${work}/slice_j2k.dcm"
for i in $(seq 200); do
  ln -s "${work}/slice.dcm" "${work}/ct/s${i}.dcm"
  ln -s "${work}/slice_rle.dcm" "${work}/rle/s${i}.dcm"
  ln -s "${PWD}/data/CT_small.dcm" "${work}/small/s${i}.dcm"
  if [ "${i}" -le 100 ]; then ln -s "${work}/slice_j2k.dcm" "${work}/j2k/s${i}.dcm"; fi
done

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2), load $(cut -d' ' -f1-3 /proc/loadavg), -j ${jobs}"
for set in ${SETS:-ct rle j2k small}; do
  files=$(echo "${work}/${set}"/*.dcm)
  with="${work}/with/quelix render ${files} -o ${work}/out_${set}/ -j ${jobs}"
  alone="${work}/quelix_in_process render ${files} -o ${work}/out_${set}/ -j ${jobs}"
  for round in $(seq "${ROUNDS:-6}"); do
    if [ $((round % 2)) -eq 1 ]; then first=with; else first=alone; fi
    if [ "${first}" = with ]; then a=${with}; b=${alone}; na=workers; nb=in-process
    else a=${alone}; b=${with}; na=in-process; nb=workers; fi
    hyperfine -N --warmup 2 --runs "${RUNS:-5}" -n "${na}" "${a}" -n "${nb}" "${b}" \
      --export-json "${work}/${set}_${round}.json" >/dev/null 2>"${work}/hyperfine.err" ||
      { cat "${work}/hyperfine.err"; exit 1; }
  done
  /usr/bin/python3 bench/round_medians.py --label "${set} ($(ls "${work}/${set}" | wc -l) files)" \
    --ratio workers in-process "${work}/${set}"_*.json
done
