#!/usr/bin/env bash
# Installs the Debian packages that the build, the tools and the tests need.
# Runs apt-get as root (through sudo when started by another user).
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686 wine wine32 fonts-wine g++-mingw-w64-x86-64 wine64
  libdcmtk-dev libopenjp2-7-dev libpng-dev zlib1g-dev libcli11-dev dcmtk hyperfine
  libdeflate-dev libturbojpeg0-dev libjpeg62-turbo-dev
  python3-pydicom time openjph-tools libopenjp2-tools libseccomp-dev
  llvm lld fpc fpc-source lcl-units xvfb xdotool x11-apps
  pybind11-dev python3-dev python3-numpy python3-setuptools python3-pip python3-venv
  python3-pytest python3-dask python3-distributed python3-psutil
  g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
  emscripten nodejs chromium
)
# libdcmtk-dev, libopenjp2-7-dev (JPEG 2000), libpng-dev, zlib1g-dev,
# libcli11-dev: the quelix tool and its tests (libpng: the tests' PNG
# decoder); libdeflate-dev: the PNG writer's compression;
# libturbojpeg0-dev: the JPEG writer; libjpeg62-turbo-dev: the tests' JPEG
# decoder;
# dcmtk (dcmj2pnm) and hyperfine: bench/render_vs_dcmj2pnm.sh and the tool
# tests' second check; python3-pydicom: its JPEG 2000 test file and
# bench/frames_memory.sh's input; time: that script's peak memory;
# openjph-tools (ojph_compress): the tool tests' HTJ2K file.
# libopenjp2-tools (opj_compress): fuzz/make_frame_seeds.py's JPEG 2000 seeds.
# libseccomp-dev: the system-call filter of the decoders' sandboxed workers.
# g++-mingw-w64-x86-64 and wine64: the 64-bit DLL (win64 preset) and its
# tests. fonts-wine: the fonts the GDI canvas test draws with under Wine (only
# recommended by wine, and recommendations are not installed here).
# llvm (llvm-dlltool), lld (lld-link) and clang: the MSVC import library
# QuelixMan.lib and the host that links against it like Visual C++.
# fpc and fpc-source: the Pascal unit's test, natively and with an i386-win32
# Free Pascal built from the sources; lcl-units: Lazarus's LCL, to compile
# the unit's TCanvas adapter. xvfb, xdotool, x11-apps (xwd): the Win32
# viewer driven with the mouse on a virtual screen.
# pybind11-dev, python3-dev and python3-numpy: the Python package's extension
# (bindings/python); python3-setuptools, python3-pip and python3-venv: its
# offline pip install (scripts/test-python-package.sh); python3-pytest: its
# tests; python3-dask and python3-distributed: quelixman.dask and its tests;
# python3-psutil: bench/python's resident memory.
# g++-aarch64-linux-gnu, libc6-dev-arm64-cross (the ARM64 sysroot in
# /usr/aarch64-linux-gnu) and qemu-user (qemu-aarch64): the aarch64 preset,
# the library and its tests built for ARM64 Linux and run under qemu.
# emscripten, nodejs and chromium: the wasm presets (the library's tests
# under node), the web package's tests under node and its viewer's in
# headless Chromium; the node packages come from web/package-lock.json.

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -q
as_root apt-get install -y -q --no-install-recommends "${packages[@]}"
# npm comes with some builds of nodejs, else from Debian.
command -v npm >/dev/null 2>&1 || as_root apt-get install -y -q --no-install-recommends npm
(cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund)
