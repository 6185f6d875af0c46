"""Conversions split over threads give the bytes of one thread, and a Window
serves several Python threads at once."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quelixman
import reference as ref

# Each is large enough to be split (a million samples or more a thread).
LARGE = {
    "stack": lambda: ref.samples((4, 1030, 1000)),
    "one long row": lambda: ref.samples((5_000_003,)),
    "columns stepped": lambda: ref.samples((3, 1000, 2000))[:, :, ::2],
    "reversed into a strided out": lambda: ref.samples((3000, 1500))[::-1],
}


@pytest.mark.parametrize("kind", LARGE)
@pytest.mark.parametrize("bits,level,width", [(16, 40, 400), (12, 1000, 3000)])
def test_threads_give_the_same_bytes(kind, bits, level, width):
    samples = LARGE[kind]()
    one = quelixman.window(samples, level, width, bits=bits, threads=1)
    expected = (ref.single if bits == 16 else ref.single12)(samples, level, width)
    np.testing.assert_array_equal(one, expected)
    for threads in (2, 3, 7, None):
        out = np.zeros(tuple(2 * n for n in samples.shape), dtype=np.uint8)
        strided = out[(Ellipsis,) + tuple(slice(None, None, 2) for _ in samples.shape)]
        for target in (None, strided):
            pixels = quelixman.window(samples, level, width, bits=bits, threads=threads,
                                      out=target)
            np.testing.assert_array_equal(pixels, one)


def test_window_shared_by_python_threads():
    window = quelixman.Window(-600, 1500)
    stacks = [ref.samples((2, 700, 800), seed=seed) for seed in range(8)]

    def convert(samples):
        return [window(samples, threads=2) for _ in range(5)]

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(convert, stacks))
    for samples, pixels in zip(stacks, results):
        expected = ref.single(samples, -600, 1500)
        for p in pixels:
            np.testing.assert_array_equal(p, expected)
