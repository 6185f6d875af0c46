#!/usr/bin/env bash
# CTest's entry to the web package's tests: "stage" builds both modules and
# stages the package and the viewer (scripts/build-web.sh); "package" runs
# the package tests under node, "browser" the viewer tests in headless
# Chromium. Prints "SKIPPED: ..." and exits 77 when something they need is
# missing.
# "types" compiles the TypeScript declarations against their use.
#   run_tests.sh stage|package|browser|types SOURCE_DIR QUELIX ARTEFACTS
set -euo pipefail
kind=$1 source_dir=$2 quelix=$3 artefacts=$4
skip() { echo "SKIPPED: $*"; exit 77; }
command -v node >/dev/null 2>&1 || skip "node is not installed (Debian package nodejs)"
[ -d "${source_dir}/web/node_modules/dicom-parser" ] ||
  skip "web/node_modules is missing: run npm ci in web/ (scripts/install-deps.sh does)"
if [ "${kind}" = types ]; then
  exec "${source_dir}/web/node_modules/.bin/tsc" -p "${source_dir}/web/tsconfig.json"
fi
[ -x "${quelix}" ] || skip "the quelix tool (the reference bytes) is not built at ${quelix}"
command -v dcmcjpls >/dev/null 2>&1 ||
  skip "dcmcjpls (Debian package dcmtk) writes the JPEG-LS test file; it is not installed"
chromium=$(command -v chromium || true)
if [ "${kind}" = browser ] && [ -z "${chromium}" ]; then
  skip "chromium is not installed (Debian package chromium)"
fi
if [ "${kind}" = stage ]; then
  exec "${source_dir}/scripts/build-web.sh"
fi
[ -f "${source_dir}/build/web/site/index.html" ] || skip "the web package is not staged (web_stage)"
export QX_SOURCE_DIR=${source_dir} QX_QUELIX=${quelix} QX_ARTEFACTS=${artefacts}
export QX_PACKAGE=${source_dir}/build/web/package QX_SITE=${source_dir}/build/web/site
export QX_CHROMIUM=${chromium}
exec node --test "${source_dir}/web/tests/${kind}_test.mjs"
