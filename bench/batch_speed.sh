#!/usr/bin/env bash
# A batch of 200 copies of a 512 x 512 CT slice (the sample slice scaled:
# uncompressed, rescale slope 1 intercept -1024) rendered to PNG on one
# worker and on all of them, timed with hyperfine; with BASELINE, that
# tool's runs beside this one's, for a ratio of the two. The contenders take
# turns: ROUNDS rounds of RUNS runs each, and the medians of all runs.
# Not a test: run it by hand.
#   QUELIX=path/to/quelix    the tool to measure (default: built with the release preset)
#   BASELINE=path/to/quelix  another build to time beside it (e.g. a copy of an older one)
#   JOBS=N                   the workers of the parallel runs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
quelix=${QUELIX:-build/release/tools/quelix/quelix}
jobs=${JOBS:-$(nproc)}
command -v hyperfine >/dev/null || { echo "hyperfine not found (Debian package hyperfine)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/in"
/usr/bin/python3 bench/scaled_sample.py data/CT_small.dcm "${work}/slice.dcm" 1
for i in $(seq -w 1 200); do cp "${work}/slice.dcm" "${work}/in/ct${i}.dcm"; done
files=$(echo "${work}"/in/*.dcm)
mkdir -p "${work}/out-1" "${work}/out-${jobs}"
commands=()
for j in 1 "${jobs}"; do
  for tool in ${BASELINE:+baseline} quelix; do
    binary=${quelix}
    [ "${tool}" = baseline ] && binary=${BASELINE}
    commands+=(-n "${tool} -j ${j}" "${binary} render ${files} -o ${work}/out-${j} --type png -j ${j}")
  done
done
for round in $(seq 1 "${ROUNDS:-5}"); do
  hyperfine -N -w 1 -r "${RUNS:-4}" --export-json "${work}/round${round}.json" "${commands[@]}" \
    >/dev/null
done
ratios=()
if [ -n "${BASELINE:-}" ]; then
  for j in 1 "${jobs}"; do ratios+=(--ratio "quelix -j ${j}" "baseline -j ${j}"); done
fi
/usr/bin/python3 bench/round_medians.py "${ratios[@]}" "${work}"/round*.json
