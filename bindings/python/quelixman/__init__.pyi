from ._quelixman import Window as Window
from ._quelixman import double_window as double_window
from ._quelixman import kernel_row as kernel_row
from ._quelixman import window as window

from ._quelixman import RefusedError as RefusedError
from ._files import RenderWarning as RenderWarning
from ._files import info as info
from ._files import render as render

__all__ = [
    "RefusedError", "RenderWarning", "Window", "double_window", "info", "kernel_row", "render",
    "window",
]
