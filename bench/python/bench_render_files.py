"""render_files on a LocalCluster beside quelix render on the same files.

200 CT slices of 512 x 512 (the sample slice, 128 x 128, tiled 4 x 4 by
pydicom, each file under its own name) rendered to PNG at L 40 W 400: the tool's batch with 4 workers
and with all cores, and quelixman.dask.render_files on a 4-process
LocalCluster (one thread each) that is started before the timing. Also
render() in this process, one file after the other. Medians of several runs.

Usage: /usr/bin/python3 bench/python/bench_render_files.py [QUELIX] [FILES]
(QUELIX defaults to build/release/tools/quelix/quelix).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import distributed
import numpy as np
import pydicom

import quelixman
from quelixman import dask as qdask

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
QUELIX = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/tools/quelix/quelix")
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 200
SAMPLE = os.path.join(ROOT, "data", "CT_small.dcm")
RUNS = 5


def median_seconds(action, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    work = tempfile.mkdtemp(prefix="qx-bench-")
    try:
        slice_512 = os.path.join(work, "ct_512.dcm")
        dataset = pydicom.dcmread(SAMPLE)
        dataset.PixelData = np.tile(dataset.pixel_array, (4, 4)).tobytes()
        dataset.Rows, dataset.Columns = 512, 512
        dataset.save_as(slice_512)
        inputs = []
        for i in range(COUNT):
            path = os.path.join(work, f"ct_{i:04d}.dcm")
            shutil.copyfile(slice_512, path)
            inputs.append(path)
        out = os.path.join(work, "out")

        def tool(jobs):
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run([QUELIX, "render", *inputs, "-o", out + "/", "-j", str(jobs),
                            "--level", "40", "--width", "400"], check=True,
                           stdout=subprocess.DEVNULL)

        def in_process():
            for path in inputs:
                quelixman.render(path, level=40, width=400)

        tool4 = median_seconds(lambda: tool(4))
        tool_all = median_seconds(lambda: tool(os.cpu_count()))
        local = median_seconds(in_process)
        with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            def cluster_run():
                shutil.rmtree(out, ignore_errors=True)
                qdask.render_files(inputs, out, client=client, level=40, width=400)

            cluster_run()  # the workers import the package once
            dask4 = median_seconds(cluster_run)
        print(f"machine: {os.cpu_count()} cores; {COUNT} CT files of 512 x 512 to PNG")
        print(f"{'what':<44}{'seconds':>9}{'ms/file':>9}{'x tool -j 4':>13}")
        for name, seconds in [("quelix render -j 4", tool4),
                              (f"quelix render -j {os.cpu_count()}", tool_all),
                              ("dask.render_files, LocalCluster 4 x 1", dask4),
                              ("render() in one process, one thread", local)]:
            print(f"{name:<44}{seconds:>9.3f}{seconds / COUNT * 1000:>9.2f}{seconds / tool4:>13.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
