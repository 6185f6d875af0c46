#!/usr/bin/env bash
# Builds QuelixMan.dll and its timing host (win32 preset, mingw-w64 i686) and
# runs the host under Wine: the conversions of the 32-bit DLL against the
# floor (a vectorised narrowing copy) and the textbook lookup loop, on a
# CT-like phantom and uniform random int16 at 512², 2048² and 4096².
# Usage: scripts/bench-dll.sh [bench_dll arguments, e.g. --rounds 25 or --smoke]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v wine >/dev/null 2>&1 || ! command -v wineboot >/dev/null 2>&1; then
  echo "bench-dll: Wine is not installed (packages wine and wine32; scripts/install-deps.sh)" >&2
  exit 1
fi
cmake --preset win32 -DQX_BUILD_BENCH=ON >/dev/null
cmake --build --preset win32 -j "${QX_JOBS:-6}" --target bench_dll
# The same Wine prefix as the win32 tests, inside the build tree.
export WINEPREFIX="$PWD/build/win32/wine-prefix" WINEDEBUG=-all
wineboot --init >/dev/null 2>&1
exec wine build/win32/bench/dll/bench_dll.exe "$@"
