#!/usr/bin/env bash
# Installs the Python package the way a user does, offline: pip into a fresh
# venv that sees Debian's NumPy, setuptools and dask (--system-site-packages,
# --no-build-isolation, --no-index), then runs its tests on the installed copy
# from a folder outside the source tree, so that the source is not imported.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

/usr/bin/python3 -m venv --system-site-packages "${work}/venv"
python="${work}/venv/bin/python"
"${python}" -m pip install --quiet --no-build-isolation --no-index ./bindings/python

cd "${work}"
installed=$("${python}" -c "import quelixman; print(quelixman.__file__)")
case "${installed}" in
  "${work}/venv/"*) echo "quelixman imported from ${installed}" ;;
  *) echo "quelixman imported from ${installed}, not from the venv" >&2; exit 1 ;;
esac
"${python}" -m pytest -q -p no:cacheprovider "${root}/bindings/python/tests"
