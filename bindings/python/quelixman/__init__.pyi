from ._quelixman import Window as Window
from ._quelixman import double_window as double_window
from ._quelixman import window as window

class RefusedError(Exception): ...

__all__ = ["RefusedError", "Window", "double_window", "window"]
