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

import os
from typing import Any, List, Sequence, Union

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


def _render_some(paths: List[str], out_dir: str, format: str, options: dict) -> List[tuple]:
    """Files rendered one after the other on a worker: (written, messages,
    error) of quelix's job for each."""
    from . import _quelixman

    return [tuple(_quelixman._render_file(path, out_dir, format, options)) for path in paths]


def render_files(
    paths: Sequence[Union[str, "os.PathLike[str]"]],
    out_dir: Union[str, "os.PathLike[str]"],
    *,
    client: Any = None,
    format: str = "png",
    **options: Any,
) -> List[str]:
    """Renders files on a dask.distributed cluster into out_dir, with the same
    file names and bytes as ``quelix render PATHS -o out_dir/ --type FORMAT``:
    <stem>.<format>, or with ``frame="all"`` <stem>_<frame>.<format>.

    client: a ``dask.distributed.Client`` (any scheduler: a LocalCluster, or
    a cluster's address); None uses the current client
    (``distributed.get_client()``). The workers must see the paths and
    out_dir (a shared file system). options: those of ``quelixman.render``
    (frame, window, voi_lut, level, width, bits, strict), and quality for
    format="jpeg" (1..100, default 90).

    The files go to the workers in a few tasks per worker thread (a task per
    file would make the scheduler the bottleneck); each worker process holds
    its files' memory from one budget, as the tool's threads do. Every file is tried: the warnings come
    back as RenderWarning, and when any file failed RefusedError lists them
    after the others are written. Returns the written files, in the order of
    paths.
    """
    import warnings

    from . import _quelixman
    from ._files import RenderWarning

    if client is None:
        from distributed import get_client

        client = get_client()
    folder = os.fspath(out_dir)
    inputs = [os.fspath(p) for p in paths]
    # The names are those of the tool, checked before anything is rendered.
    seen: dict = {}
    for path in inputs:
        name = os.path.basename(_quelixman._output_of(path, folder, format, options))
        if name in seen:
            raise ValueError(f"two inputs would both be written to {name} in {folder}")
        seen[name] = path
    os.makedirs(folder, exist_ok=True)
    threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values())
    per_task = max(1, -(-len(inputs) // (2 * max(threads, 1))))
    batches = [inputs[i : i + per_task] for i in range(0, len(inputs), per_task)]
    futures = client.map(_render_some, batches, out_dir=folder, format=format, options=options,
                         pure=False)
    results = [result for batch in client.gather(futures) for result in batch]
    written: List[str] = []
    failed: List[str] = []
    for path, (outputs, messages, error) in zip(inputs, results):
        for message in messages:
            warnings.warn(message, RenderWarning, stacklevel=2)
        written.extend(outputs)
        if error:
            failed.append(f"{path}: {error}")
    if failed:
        raise _quelixman.RefusedError(
            f"{len(failed)} of {len(inputs)} files failed:\n" + "\n".join(failed))
    return written
