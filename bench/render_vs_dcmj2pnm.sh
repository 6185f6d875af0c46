#!/usr/bin/env bash
# Whole-process time of rendering the sample slice with a soft-tissue window
# (level 40, width 400) to PNG, and of a batch of 200 copies, with quelix
# and with DCMTK's dcmj2pnm on the same files. Not a test: run it by hand.
#   QUELIX=path/to/quelix  the tool to time (default: built with the release preset)
#   COPIES=200             size of the batch
set -euo pipefail
cd "$(dirname "$0")/.."
quelix=${QUELIX:-build/release/tools/quelix/quelix}
copies=${COPIES:-200}
sample=data/CT_small.dcm
if [ ! -x "${quelix}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target quelix
fi
command -v dcmj2pnm >/dev/null || { echo "dcmj2pnm not found (Debian package dcmtk)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/in" "${work}/q" "${work}/d"
for i in $(seq -w 1 "${copies}"); do cp "${sample}" "${work}/in/ct${i}.dcm"; done

single_q="${quelix} render ${sample} -o ${work}/one_q.png --level 40 --width 400"
single_d="dcmj2pnm +on +Ww 40 400 ${sample} ${work}/one_d.png"
batch_q="${quelix} render ${work}/in/*.dcm -o ${work}/q --level 40 --width 400"
batch_q1="${batch_q} -j 1"
batch_d="for f in ${work}/in/*.dcm; do dcmj2pnm +on +Ww 40 400 \$f ${work}/d/\$(basename \$f .dcm).png; done"
batch_dp="ls ${work}/in/*.dcm | xargs -P $(nproc) -I{} dcmj2pnm +on +Ww 40 400 {} {}.png"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 -n "quelix, sample" "${single_q}" -n "dcmj2pnm, sample" "${single_d}"
  hyperfine --warmup 1 --runs 10 \
    -n "quelix, ${copies} copies, all cores" "${batch_q}" \
    -n "quelix, ${copies} copies, one worker" "${batch_q1}" \
    -n "dcmj2pnm, ${copies} copies, one process each, in turn" "${batch_d}" \
    -n "dcmj2pnm, ${copies} copies, one process each, $(nproc) at a time" "${batch_dp}"
else
  for cmd in "${single_q}" "${single_d}" "${batch_q}" "${batch_q1}" "${batch_d}" "${batch_dp}"; do
    echo "== ${cmd}"
    time bash -c "${cmd}" >/dev/null
  done
fi
