#!/usr/bin/env bash
# Builds the web package's two WebAssembly modules (the wasm preset with
# SIMD128, wasm-plain without) and stages the npm package in
# build/web/package (npm pack makes its tarball there) and the viewer's
# static site in build/web/site (examples/web-viewer with the package and
# the browser copies of its dependencies). Needs emscripten and the node
# packages of web/package-lock.json (npm ci in web/).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=${QX_WERROR:-OFF}
jobs=${QX_JOBS:-8}
if ! command -v em++ >/dev/null 2>&1; then
  echo "build-web: em++ not found; install emscripten (scripts/install-deps.sh)" >&2
  exit 2
fi
if [ ! -d web/node_modules/dicom-parser ]; then
  echo "build-web: web/node_modules is missing; run npm ci in web/" >&2
  exit 2
fi
for preset in wasm wasm-plain; do
  cmake --preset "${preset}" -DQX_WERROR="${werror}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}" --target quelixman_web
done

package=build/web/package
rm -rf "${package}" && mkdir -p "${package}/wasm"
cp web/package.json web/quelixman.js web/quelixman.d.ts web/codecs.js web/dicom_source.js web/frames.js \
   web/README.md LICENSE "${package}/"
for variant in simd:wasm plain:wasm-plain; do
  cp "build/${variant#*:}/web/quelixman_${variant%%:*}".{js,wasm} "${package}/wasm/"
done
# The staged package imports its dependencies from web/node_modules (tests
# and benchmarks under node); npm pack leaves node_modules out.
ln -s ../../../web/node_modules "${package}/node_modules"

site=build/web/site
rm -rf "${site}" && mkdir -p "${site}/vendor"
cp examples/web-viewer/* "${site}/"
cp -r "${package}" "${site}/quelixman" && rm "${site}/quelixman/node_modules"
cp web/node_modules/dicom-parser/dist/dicomParser.min.js "${site}/vendor/"
# pako's inflater as a classic script (globalThis.pako), for deflated files.
cp web/node_modules/pako/dist/pako_inflate.min.js "${site}/vendor/"
cp web/node_modules/wasm-feature-detect/dist/esm/index.js "${site}/vendor/wasm-feature-detect.js"
# The codecs as classic scripts with their .wasm files (QuelixMan.load's
# codecBase).
for codec in codec-libjpeg-turbo-8bit/dist/libjpegturbowasm_decode codec-charls/dist/charlswasm_decode \
    codec-openjpeg/dist/openjpegwasm_decode; do
  cp "web/node_modules/@cornerstonejs/${codec}".{js,wasm} "${site}/vendor/"
done
# The benchmark's contender: Cornerstone's CPU windowing, which the package
# does not export.
cornerstone=web/node_modules/@cornerstonejs/core/dist/esm/RenderingEngine/helpers/cpuFallback/rendering
if [ -d "${cornerstone}" ]; then
  mkdir -p "${site}/vendor/cornerstone"
  for f in generateLut getModalityLut getVOILut storedPixelDataToCanvasImageData now; do
    cp "${cornerstone}/${f}.js" "${site}/vendor/cornerstone/"
  done
fi
echo "build-web: package in ${package}, site in ${site}"
