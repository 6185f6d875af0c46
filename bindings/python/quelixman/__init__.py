"""QuelixMan for NumPy: int16 samples to uint8 display pixels through a window.

The conversions are the library's own (libquelixman), exact to its ramp rule:
with lo = floor(level - width / 2) and hi = lo + width, a sample s shows as 0
for s <= lo, 255 for s > hi and floor(255 * (s - lo) / width + 1/2) between.

- window(samples, level, width, *, out=None, bits=16, threads=None)
- double_window(samples, level1, width1, level2, width2, *, out=None, threads=None)
- Window(level, width, *, bits=16): the table built once, called like window
- quelixman.dask.window: the same over a dask array, block by block
"""

from ._quelixman import Window, double_window, window


class RefusedError(Exception):
    """The library or the renderer refused an input it cannot display."""


__all__ = ["RefusedError", "Window", "double_window", "window"]

# The file renderer's functions (render, info) are re-exported here next to
# the windowing ones.
