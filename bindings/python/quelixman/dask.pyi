import os
from typing import Any, List, Sequence, Union

def window(array: Any, level: int, width: int, **kwargs: Any) -> Any: ...
def render_files(
    paths: Sequence[Union[str, os.PathLike[str]]],
    out_dir: Union[str, os.PathLike[str]],
    *,
    client: Any = None,
    format: str = "png",
    **options: Any,
) -> List[str]: ...
