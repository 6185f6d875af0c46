from typing import Optional, SupportsIndex, Tuple

import numpy
import numpy.typing

def window(
    samples: numpy.typing.NDArray[numpy.int16],
    level: SupportsIndex,
    width: SupportsIndex,
    *,
    out: Optional[numpy.typing.NDArray[numpy.uint8]] = ...,
    bits: int = ...,
    threads: Optional[int] = ...,
) -> numpy.typing.NDArray[numpy.uint8]: ...
def double_window(
    samples: numpy.typing.NDArray[numpy.int16],
    level1: SupportsIndex,
    width1: SupportsIndex,
    level2: SupportsIndex,
    width2: SupportsIndex,
    *,
    out: Optional[numpy.typing.NDArray[numpy.uint8]] = ...,
    threads: Optional[int] = ...,
) -> numpy.typing.NDArray[numpy.uint8]: ...

class Window:
    def __init__(self, level: SupportsIndex, width: SupportsIndex, *, bits: int = ...) -> None: ...
    def __call__(
        self,
        samples: numpy.typing.NDArray[numpy.int16],
        *,
        out: Optional[numpy.typing.NDArray[numpy.uint8]] = ...,
        threads: Optional[int] = ...,
    ) -> numpy.typing.NDArray[numpy.uint8]: ...
    def __getstate__(self) -> Tuple[int, int, int]: ...
    def __setstate__(self, state: Tuple[int, int, int]) -> None: ...
    @property
    def level(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def bits(self) -> int: ...
    @property
    def lower(self) -> int: ...
    @property
    def upper(self) -> int: ...
    @property
    def table(self) -> numpy.typing.NDArray[numpy.uint8]: ...
