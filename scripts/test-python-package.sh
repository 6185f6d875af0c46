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

# The renderer's tests compare with the tool on the fixtures that the release
# preset's tests wrote (test-all.sh runs that preset first); without them
# those tests are skipped and say why.
if [ -x build/release/tools/quelix/quelix ] && [ -d build/release/tests/tool/work ]; then
  export QX_QUELIX="${root}/build/release/tools/quelix/quelix"
  export QX_TOOL_WORK="${root}/build/release/tests/tool/work"
fi

cd "${work}"
installed=$("${python}" -c "import quelixman; print(quelixman.__file__)")
case "${installed}" in
  "${work}/venv/"*) echo "quelixman imported from ${installed}" ;;
  *) echo "quelixman imported from ${installed}, not from the venv" >&2; exit 1 ;;
esac
"${python}" -m pytest -q -rs -p no:cacheprovider "${root}/bindings/python/tests"
