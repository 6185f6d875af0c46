"""QuelixMan's windowing over dask arrays.

window() maps quelixman.Window over the blocks of a dask array: the result
has the input's chunks (nothing is concatenated) and dtype uint8, and each
block converts on one thread, since the scheduler runs blocks in parallel.

Chunk sizes: a block's conversion is fast (a 512 x 512 slice takes tens of
microseconds), so the scheduler's cost per task dominates small chunks. Give
each chunk about a hundred or more 512 x 512 slices (chunks=(128, 512, 512)
for a CT volume); one-slice chunks make the scheduler the bottleneck. To fill
a preallocated array, dask.array.store(window(...), out) writes each block
into it without building the whole result first.
"""

from typing import Any

import numpy

from . import Window


def window(array: Any, level: int, width: int, **kwargs: Any) -> Any:
    """Window a dask array of int16 samples block by block.

    level and width as for quelixman.window; kwargs are quelixman.window's
    keywords but out and threads (bits). The window and the dtype are checked
    now: ValueError for a rejected window, TypeError for samples not int16.
    Returns a lazy dask array of uint8 with the input's shape and chunks.
    """
    refused = {"out", "threads"} & kwargs.keys()
    if refused:
        raise TypeError(f"dask.window takes no {', '.join(sorted(refused))}: "
                        "dask writes the blocks and runs them in parallel")
    if numpy.dtype(array.dtype) != numpy.dtype(numpy.int16):
        raise TypeError(f"samples must have dtype int16, not {array.dtype}")
    table = Window(level, width, **kwargs)
    return array.map_blocks(_window_block, table, dtype=numpy.uint8,
                            meta=numpy.empty((0,) * array.ndim, dtype=numpy.uint8))


def _window_block(block: numpy.ndarray, table: Window) -> numpy.ndarray:
    return table(block, threads=1)


# render_files, the renderer over many files in parallel, goes here.
