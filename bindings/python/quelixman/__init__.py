"""QuelixMan for NumPy: int16 samples to uint8 display pixels through a window.

The conversions are the library's own (libquelixman), exact to its ramp rule:
with lo = floor(level - width / 2) and hi = lo + width, a sample s shows as 0
for s <= lo, 255 for s > hi and floor(255 * (s - lo) / width + 1/2) between.

- window(samples, level, width, *, out=None, bits=16, threads=None)
- double_window(samples, level1, width1, level2, width2, *, out=None, threads=None)
- Window(level, width, *, bits=16): the table built once, called like window
- render(source, *, frame=None, window=None, voi_lut=None, level=None, width=None,
  bits=None, strict=False): a DICOM file (path, bytes or pydicom Dataset) as
  the quelix tool shows it
- info(source): the dict of `quelix info --json`
- quelixman.dask.window: the same over a dask array, block by block
- quelixman.dask.render_files: files rendered on a dask.distributed cluster
- kernel_row(): the library's kernel row in this process (QUELIXMAN_ROW forces one)
"""

from ._quelixman import RefusedError, Window, double_window, kernel_row, window
from ._files import RenderWarning, info, render

__all__ = [
    "RefusedError", "RenderWarning", "Window", "double_window", "info", "kernel_row", "render",
    "window",
]
