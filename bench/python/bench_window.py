#!/usr/bin/env python3
"""Times quelixman.window against the C call and NumPy/pydicom ways of windowing.

A timing host, not a test: medians of repeated runs at 512 x 512 and
100 x 512 x 512 (synthetic CT, L 40 W 400), peak memory beside pydicom's, and
dask's threaded scheduler over 2000 x 512 x 512. Run with the staged or
installed package importable, e.g.
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build/release/bindings/python \
      /usr/bin/python3 bench/python/bench_window.py
"""

import argparse
import ctypes
import functools
import os
import statistics
import struct
import subprocess
import sys
import time
import tracemalloc
from pathlib import Path

import numpy as np
import psutil

import quelixman

LEVEL, WIDTH = 40, 400
SIZES = {"512^2": (512, 512), "100x512^2": (100, 512, 512)}


def ct_like(shape, seed=0):
    """Air around a soft-tissue body with bone, noise on everything; made a
    slice at a time, so that no large temporary raises the peak memory."""
    rng = np.random.default_rng(seed)
    rows, cols = shape[-2:]
    y, x = np.ogrid[-1:1:rows * 1j, -1:1:cols * 1j]
    body = (x / 0.85) ** 2 + (y / 0.7) ** 2 < 1
    bone = (x ** 2 + (y + 0.2) ** 2 < 0.04) | ((np.abs(x) - 0.5) ** 2 + y ** 2 < 0.01)
    base = (np.where(body, 40.0, -1000.0) + np.where(bone, 900.0, 0.0)).astype(np.float32)
    samples = np.empty(shape, dtype=np.int16)
    for image in samples.reshape(-1, rows, cols):
        noise = rng.standard_normal((rows, cols), dtype=np.float32) * 25
        image[...] = np.clip(base + noise, -1024, 3071)
    return samples


class CRecord:
    """A DisplayRecord in a ctypes buffer (64-bit layout), for the C call."""

    PIXELS, PITCH, COLUMN_LIMIT, ROW_LIMIT, NEW_WL, NEW_WW = 12, 20, 32, 36, 65752, 65756
    SIZE = 70956

    def __init__(self):
        assert ctypes.sizeof(ctypes.c_void_p) == 8
        self.lib = ctypes.CDLL(str(Path(quelixman.__file__).parent / "libquelixman.so.1"))
        for name in ("SetSingleLut16", "Make8bitImage16"):
            getattr(self.lib, name).restype = ctypes.c_uint8
        self.lib.SetSingleLut16.argtypes = [ctypes.c_void_p]
        self.lib.Make8bitImage16.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.buffer = ctypes.create_string_buffer(self.SIZE)

    def describe(self, samples, level, width):
        rows, cols = int(np.prod(samples.shape[:-1])), samples.shape[-1]
        struct.pack_into("<Q", self.buffer, self.PIXELS, samples.ctypes.data)
        struct.pack_into("<i", self.buffer, self.PITCH, cols)
        struct.pack_into("<ii", self.buffer, self.COLUMN_LIMIT, cols, rows)
        struct.pack_into("<ii", self.buffer, self.NEW_WL, level, width)

    def build_and_convert(self, out):
        self.lib.SetSingleLut16(self.buffer)
        self.lib.Make8bitImage16(self.buffer, out.ctypes.data)

    def convert(self, out):
        self.lib.Make8bitImage16(self.buffer, out.ctypes.data)


def pydicom_dataset():
    from pydicom.dataset import Dataset

    ds = Dataset()
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.WindowCenter, ds.WindowWidth = LEVEL, WIDTH
    # The output range of apply_voi_lut is that of the stored bits: 0..255.
    ds.BitsStored, ds.PixelRepresentation = 8, 0
    return ds


def methods(samples):
    """name -> a call that windows samples, each with what it needs made first."""
    from pydicom.pixel_data_handlers.util import apply_voi_lut

    out = np.empty(samples.shape, dtype=np.uint8)
    window = quelixman.Window(LEVEL, WIDTH)
    c = CRecord()
    c.describe(samples, LEVEL, WIDTH)
    c.build_and_convert(out)
    lo = (2 * LEVEL - WIDTH) // 2
    by_unsigned = np.roll(window.table, 32768)  # indexed by the samples' bits as uint16
    ds = pydicom_dataset()
    return {
        "quelixman.window": lambda: quelixman.window(samples, LEVEL, WIDTH),
        "quelixman.window out=": lambda: quelixman.window(samples, LEVEL, WIDTH, out=out),
        "quelixman.window out= threads=1": lambda: quelixman.window(
            samples, LEVEL, WIDTH, out=out, threads=1),
        "Window reused out=": lambda: window(samples, out=out),
        "C SetSingleLut16+Make8bitImage16": lambda: c.build_and_convert(out),
        "C Make8bitImage16": lambda: c.convert(out),
        "pydicom apply_voi_lut+cast": lambda: apply_voi_lut(samples, ds).astype(np.uint8),
        "numpy float formula": lambda: np.clip(
            np.floor((samples - lo) * (255.0 / WIDTH) + 0.5), 0, 255).astype(np.uint8),
        "numpy exact integer": lambda: (
            (510 * np.clip(samples.astype(np.int32) - lo, 0, WIDTH) + WIDTH)
            // (2 * WIDTH)).astype(np.uint8),
        "numpy.take table": lambda: np.take(by_unsigned, samples.view(np.uint16)),
    }


def median_seconds(call, budget=0.4, repeats=15):
    call()
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    number = max(1, int(budget / repeats / once))
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(number):
            call()
        times.append((time.perf_counter() - start) / number)
    return statistics.median(times)


def peak_memory(size, name):
    """(tracemalloc peak, peak RSS growth, RSS growth with the result held) of
    one call, in a fresh process."""
    run = subprocess.run([sys.executable, __file__, "--memory", size, name],
                         capture_output=True, text=True, check=True)
    return tuple(int(v) for v in run.stdout.split())


def peak_rss():
    """This process's peak resident memory (VmHWM; ru_maxrss would carry the
    parent's over the exec)."""
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def measure_memory(size, name):
    samples = ct_like(SIZES[size])
    call = methods(samples)[name]
    methods(ct_like((2, 2)))[name]()  # the code paths loaded, nothing large made
    base_peak = peak_rss()
    base_rss = psutil.Process().memory_info().rss
    tracemalloc.start()
    result = call()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    held = psutil.Process().memory_info().rss - base_rss
    del result
    print(peak, peak_rss() - base_peak, held)


def dask_rates():
    import dask
    import dask.array as da

    import quelixman.dask as qdask

    samples = np.tile(ct_like((100, 512, 512)), (20, 1, 1))
    out = np.empty(samples.shape, dtype=np.uint8)
    lazy = qdask.window(da.from_array(samples, chunks=(128, 512, 512)), LEVEL, WIDTH)
    rates = {}
    for workers in (1, os.cpu_count()):
        with dask.config.set(scheduler="threads", num_workers=workers):
            seconds = median_seconds(lambda: da.store(lazy, out, lock=False), budget=0, repeats=3)
        rates[workers] = samples.size / seconds
    assert np.array_equal(out[:3], quelixman.window(samples[:3], LEVEL, WIDTH))
    return rates


@functools.lru_cache(maxsize=1)
def _slice_512():
    return ct_like((1, 512, 512))


def _made_block(block_info=None):
    """A block of CT-like slices made where it is needed (on a worker)."""
    slices = block_info[None]["chunk-shape"][0]
    return np.tile(_slice_512(), (slices, 1, 1))


def _token(block):
    """One value a block: what comes back to the client is negligible."""
    return block[:1, :1, :1]


def cluster_rates():
    """2000 x 512^2 made and windowed on a LocalCluster of one process a core;
    only a value a block travels back. Making the blocks is timed alone too:
    it costs about what the windowing does."""
    import dask.array as da
    import distributed

    import quelixman.dask as qdask

    chunks = ((128,) * 15 + (80,), (512,), (512,))
    tokens = ((1,) * len(chunks[0]), (1,), (1,))
    made = da.map_blocks(_made_block, dtype=np.int16, chunks=chunks, meta=np.empty((0, 0, 0), np.int16))
    samples = 2000 * 512 * 512
    with distributed.LocalCluster(n_workers=os.cpu_count(), threads_per_worker=1,
                                  processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        creation = made.map_blocks(_token, chunks=tokens)
        windowed = qdask.window(made, LEVEL, WIDTH).map_blocks(_token, chunks=tokens)
        windowed.compute()  # the workers import the package once
        made_s = median_seconds(creation.compute, budget=0, repeats=3)
        both_s = median_seconds(windowed.compute, budget=0, repeats=3)
    return samples / made_s, samples / both_s


def report():
    flags = Path("/proc/cpuinfo").read_text()
    isa = "AVX-512BW" if " avx512bw" in flags else "AVX2" if " avx2" in flags else "SSE2"
    print(f"machine: {os.cpu_count()} processors, {isa}; numpy {np.__version__}")
    times = {}
    for size, shape in SIZES.items():
        samples = ct_like(shape)
        for name, call in methods(samples).items():
            times[size, name] = median_seconds(call)
    print(f"\n{'median time (us); ratio to quelixman.window out=':52}" +
          "".join(f"{size:>22}" for size in SIZES))
    for name in methods(ct_like((2, 2))):
        cells = ""
        for size in SIZES:
            t, ref = times[size, name], times[size, "quelixman.window out="]
            cells += f"{t * 1e6:>13.1f} {t / ref:>7.2f}x"
        print(f"{name:52}{cells}")

    print(f"\n{'memory of one call (MB)':40}{'tracemalloc peak':>18}{'peak RSS growth':>17}"
          f"{'RSS growth, result held':>25}")
    memory = {}
    for size in SIZES:
        for name in ("quelixman.window", "quelixman.window out=", "pydicom apply_voi_lut+cast"):
            memory[size, name] = peak_memory(size, name)
            traced, peak_rss, held = memory[size, name]
            print(f"{size + ' ' + name:40}{traced / 1e6:>18.1f}{peak_rss / 1e6:>17.1f}"
                  f"{held / 1e6:>25.1f}")

    rates = dask_rates()
    print("\ndask threads, 2000x512^2 in 128-slice chunks into a preallocated out:")
    for workers, rate in rates.items():
        print(f"  {workers:>3} threads: {rate / 1e9:6.2f} Gsamples/s, {3 * rate / 1e9:6.2f} GB/s "
              "(2 bytes read, 1 written a sample)")

    made, windowed = cluster_rates()
    print(f"\nLocalCluster, {os.cpu_count()} processes x 1 thread, 2000x512^2 made on the "
          "workers in 128-slice chunks:")
    print(f"  blocks made only: {made / 1e9:6.2f} Gsamples/s; made and windowed: "
          f"{windowed / 1e9:6.2f} Gsamples/s")

    small, stack = "512^2", "100x512^2"
    output_bytes = {size: int(np.prod(shape)) for size, shape in SIZES.items()}
    checks = [
        ("window 512^2 <= 1.3 x C call + 5 us",
         times[small, "quelixman.window"],
         1.3 * times[small, "C SetSingleLut16+Make8bitImage16"] + 5e-6),
        ("Window reused 512^2 <= 1.3 x C call + 5 us",
         times[small, "Window reused out="], 1.3 * times[small, "C Make8bitImage16"] + 5e-6),
        ("pydicom / window >= 20 at 512^2",
         20 * times[small, "quelixman.window"], times[small, "pydicom apply_voi_lut+cast"]),
        ("pydicom / window >= 50 at 100x512^2",
         50 * times[stack, "quelixman.window"], times[stack, "pydicom apply_voi_lut+cast"]),
        ("numpy.take / window >= 5 at 512^2",
         5 * times[small, "quelixman.window"], times[small, "numpy.take table"]),
        ("numpy.take / window >= 5 at 100x512^2",
         5 * times[stack, "quelixman.window"], times[stack, "numpy.take table"]),
        # What the call allocates beyond its output: its 64 KB scratch blocks at most.
        ("window allocates no more than its output (+1 MB) at 100x512^2",
         memory[stack, "quelixman.window"][0], output_bytes[stack] + 2**20),
        ("window out= allocates under 1 MB at 100x512^2",
         memory[stack, "quelixman.window out="][0], 2**20),
        ("dask all threads >= 2 x one thread", 2 * rates[1], rates[os.cpu_count()]),
    ]
    print("\ntargets:")
    for name, value, limit in checks:
        print(f"  {'met ' if value <= limit else 'MISSED'} {name}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--memory", nargs=2, metavar=("SIZE", "METHOD"),
                        help="measure one call's memory (used by the report itself)")
    arguments = parser.parse_args()
    if arguments.memory:
        measure_memory(*arguments.memory)
    else:
        report()
