#!/usr/bin/env bash
# Builds every preset and runs all tests: release, asan (AddressSanitizer and
# UndefinedBehaviorSanitizer), tsan (the concurrency test under
# ThreadSanitizer), win32 and win64 (the DLLs; their tests run under Wine),
# aarch64 (the library for ARM64 Linux; its tests run under qemu), and the
# Python package installed with pip; wasm and wasm-plain (the library in
# WebAssembly; the web package and its viewer in headless Chromium).
# QX_WERROR=ON turns warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=${QX_WERROR:-OFF}
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "=== ${preset}: configure, build, test"
  cmake --preset "${preset}" -DQX_WERROR="${werror}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
}

run_preset release
echo "=== python package: pip install into a venv, pytest on the installed copy"
scripts/test-python-package.sh
run_preset asan
run_preset tsan

if command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1; then
  # Without Wine the DLL and the test programs are still built and the
  # export table is still checked; CTest lists the Wine tests as skipped.
  run_preset win32
  if ! command -v wine >/dev/null 2>&1; then
    echo "=== win32 tests: SKIPPED - Wine is not installed; the DLL and the Windows test programs"
    echo "    were built but not run. Install wine and wine32 (scripts/install-deps.sh) to run them"
  fi
else
  echo "=== win32: SKIPPED - the mingw-w64 cross compiler (i686-w64-mingw32-g++) is not installed;"
  echo "    install g++-mingw-w64-i686, wine and wine32 (scripts/install-deps.sh) to build and test the DLL"
fi
if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  # The 64-bit DLL; without 64-bit Wine CTest lists its Wine tests as skipped.
  run_preset win64
  if [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null 2>&1; then
    echo "=== win64 tests: SKIPPED - 64-bit Wine is not installed; the DLL and the Windows test programs"
    echo "    were built but not run. Install wine64 (scripts/install-deps.sh) to run them"
  fi
else
  echo "=== win64: SKIPPED - the mingw-w64 cross compiler (x86_64-w64-mingw32-g++) is not installed;"
  echo "    install g++-mingw-w64-x86-64 and wine64 (scripts/install-deps.sh) to build and test the DLL"
fi
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  # The NEON row; without qemu CTest lists the tests as skipped.
  run_preset aarch64
  if ! command -v qemu-aarch64 >/dev/null 2>&1 && ! command -v qemu-aarch64-static >/dev/null 2>&1; then
    echo "=== aarch64 tests: SKIPPED - qemu-aarch64 is not installed; the library and its tests were"
    echo "    built for ARM64 but not run. Install qemu-user (scripts/install-deps.sh) to run them"
  fi
else
  echo "=== aarch64: SKIPPED - the ARM64 cross compiler (aarch64-linux-gnu-g++) is not installed;"
  echo "    install g++-aarch64-linux-gnu, libc6-dev-arm64-cross and qemu-user (scripts/install-deps.sh)"
  echo "    to build the library for ARM64 Linux and test it under qemu"
fi
if command -v em++ >/dev/null 2>&1; then
  # WebAssembly: the library's tests under node in both builds; the wasm
  # preset also runs the web package's tests and its viewer's in headless
  # Chromium against the release build's quelix (skipped, with the reason,
  # without node packages or Chromium).
  run_preset wasm
  run_preset wasm-plain
else
  echo "=== wasm: SKIPPED - emscripten (em++) is not installed; install emscripten, nodejs and"
  echo "    chromium and run npm ci in web/ (scripts/install-deps.sh) to build and test the web package"
fi
echo "=== all presets built and passed their tests"
