#!/usr/bin/env bash
# Builds the library, the example host and the quelix tool, runs the host,
# and renders the sample CT slice with a soft-tissue window (level 40, width
# 400), the window values drawn on it and a gray scale bar to out/CT_small.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target lut_demo quelix
./build/release/examples/lut_demo
mkdir -p out
./build/release/tools/quelix/quelix render data/CT_small.dcm -o out/CT_small.png \
  --level 40 --width 400 --overlay --bar stepped >/dev/null
echo "rendered data/CT_small.dcm to $(pwd)/out/CT_small.png"
