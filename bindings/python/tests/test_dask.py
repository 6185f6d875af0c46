"""quelixman.dask.window: the eager call's bytes, block by block."""

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
import quelixman  # noqa: E402
import quelixman.dask as qdask  # noqa: E402
import reference as ref  # noqa: E402


@pytest.mark.parametrize("chunks", [(2, 16, 16), (5, 40, 50), (1, 7, 50)])
@pytest.mark.parametrize("bits,level,width", [(16, 40, 400), (12, -500, 1200)])
def test_equals_eager_call(chunks, bits, level, width):
    samples = ref.samples((5, 40, 50))
    lazy = qdask.window(da.from_array(samples, chunks=chunks), level, width, bits=bits)
    assert lazy.dtype == np.uint8 and lazy.chunks == da.from_array(samples, chunks=chunks).chunks
    eager = quelixman.window(samples, level, width, bits=bits)
    np.testing.assert_array_equal(lazy.compute(scheduler="threads"), eager)
    out = np.zeros(samples.shape, dtype=np.uint8)
    da.store(lazy, out, scheduler="threads")
    np.testing.assert_array_equal(out, eager)


@pytest.mark.parametrize("error,call", [
    (ValueError, lambda a: qdask.window(a, 40, 0)),
    (TypeError, lambda a: qdask.window(a.astype(np.float32), 40, 400)),
    (TypeError, lambda a: qdask.window(a, 40, 400, threads=2)),
])
def test_checked_when_called(error, call):
    with pytest.raises(error):
        call(da.zeros((4, 8, 8), dtype=np.int16, chunks=2))
