from typing import Any, Optional, Union

import numpy as np
import numpy.typing as npt

class RenderWarning(UserWarning): ...

def render(
    source: Any,
    *,
    frame: Union[int, str, None] = None,
    window: Optional[int] = None,
    voi_lut: Optional[int] = None,
    level: Union[int, float, None] = None,
    width: Union[int, float, None] = None,
    function: Optional[str] = None,
    auto: Union[str, tuple[str, float, float], None] = None,
    bits: Optional[int] = None,
    strict: bool = False,
    overlays: bool = True,
) -> npt.NDArray[np.uint8]: ...
def info(source: Any) -> dict[str, Any]: ...
