#!/usr/bin/env bash
# Builds the library and the example host and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target lut_demo
./build/release/examples/lut_demo
