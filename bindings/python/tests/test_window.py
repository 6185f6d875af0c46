"""window, Window and double_window against the NumPy reference, over the
shapes and memory layouts a caller may pass."""

import numpy as np
import pytest

import quelixman
import reference as ref


def unaligned(shape):
    """int16 samples that start at an odd address."""
    n = int(np.prod(shape))
    buffer = np.zeros(2 * n + 1, dtype=np.uint8)
    view = np.ndarray(shape, dtype=np.int16, buffer=buffer, offset=1)
    view[...] = ref.samples(shape, seed=5)
    return view


# Name -> the samples; 0-D to 4-D, views read in place and views copied.
SAMPLES = {
    "0-D": lambda: ref.samples(()),
    "1-D": lambda: ref.samples((1000,)),
    "2-D": lambda: ref.samples((37, 53)),
    "3-D": lambda: ref.samples((3, 17, 29)),
    "4-D": lambda: ref.samples((2, 3, 9, 11)),
    "empty": lambda: ref.samples((3, 0, 4)),
    "single column": lambda: ref.samples((40, 30))[:, 7:8],
    "rows stepped": lambda: ref.samples((40, 30))[::3],
    "columns stepped": lambda: ref.samples((20, 60))[:, ::3],
    "transposed": lambda: ref.samples((30, 40)).T,
    "stack transposed": lambda: ref.samples((5, 8, 6)).transpose(1, 0, 2),
    "rows reversed": lambda: ref.samples((20, 30))[::-1],
    "all axes reversed": lambda: ref.samples((4, 20, 30))[::-1, ::-1, ::-1],
    "stack cropped": lambda: ref.samples((6, 20, 30))[::2, 3:17, 5:25],
    "long strided row": lambda: ref.samples((100001,))[::2],
    "unaligned": lambda: unaligned((9, 13)),
}

# Name -> a writable out for a shape, or None for a new array.
OUTS = {
    "new": lambda shape: None,
    "contiguous": lambda shape: np.full(shape, 7, dtype=np.uint8),
    "fortran order": lambda shape: np.full(shape, 7, dtype=np.uint8, order="F"),
    "strided": lambda shape: np.full(tuple(2 * n for n in shape), 7, dtype=np.uint8)[
        (Ellipsis,) + tuple(slice(None, None, 2) for _ in shape)],
    "reversed": lambda shape: np.full(shape, 7, dtype=np.uint8)[
        (Ellipsis,) + tuple(slice(None, None, -1) for _ in shape)],
}

# (bits, level, width, reference)
WINDOWS = [
    (16, 40, 400, ref.single),
    (16, -32768, 32767, ref.single),
    (16, 3, 1, ref.single),
    (12, 1000, 6000, ref.single12),
    (12, -1800, 401, ref.single12),  # lo = -2001: sample -2000 is inside
]


def convert(how, samples, level, width, bits, out):
    if how == "window":
        return quelixman.window(samples, level, width, bits=bits, out=out)
    return quelixman.Window(level, width, bits=bits)(samples, out=out)


@pytest.mark.parametrize("how", ["window", "Window"])
@pytest.mark.parametrize("out_kind", OUTS)
@pytest.mark.parametrize("sample_kind", SAMPLES)
@pytest.mark.parametrize("bits,level,width,expected", WINDOWS)
def test_matches_reference(how, out_kind, sample_kind, bits, level, width, expected):
    samples = SAMPLES[sample_kind]()
    before = samples.copy()
    out = OUTS[out_kind](samples.shape)
    pixels = convert(how, samples, level, width, bits, out)
    assert pixels.dtype == np.uint8 and pixels.shape == samples.shape
    if out is not None:
        assert pixels is out
    np.testing.assert_array_equal(pixels, expected(samples, level, width))
    np.testing.assert_array_equal(samples, before)


def varied_levels(widths, low, high):
    """A level per width whose window starts anywhere in low..high - width."""
    lower = low + (widths * 7919) % (high - low - widths + 1)
    return lower + (widths + 1) // 2


def test_every_width_16():
    every = np.arange(-32768, 32768, dtype=np.int16)
    widths = np.arange(1, 32768)
    for width, level in zip(widths.tolist(), varied_levels(widths, -32769, 32767).tolist()):
        if not np.array_equal(quelixman.window(every, level, width),
                              ref.single_over_int16(level, width)):
            pytest.fail(f"level {level} width {width}")


def test_every_width_12():
    # The domain and a little beyond it on either side, where samples clamp.
    ramp = np.arange(-2100, 4101, dtype=np.int16)
    widths = np.arange(1, 6001)
    for width, level in zip(widths.tolist(), varied_levels(widths, -2001, 4000).tolist()):
        if not np.array_equal(quelixman.window(ramp, level, width, bits=12),
                              ref.single12(ramp, level, width)):
            pytest.fail(f"level {level} width {width}")


# (level1, width1) the upper window, (level2, width2) the lower.
DOUBLE_WINDOWS = [
    (1000, 2000, -1000, 1000),  # a gap between them
    (500, 1000, -500, 1000),    # touching
    (3999, 2, -2000, 1),        # the narrowest at both ends of the domain
    (3000, 2001, -1000, 2001),
]


@pytest.mark.parametrize("sample_kind", ["2-D", "4-D", "transposed", "all axes reversed"])
@pytest.mark.parametrize("windows", DOUBLE_WINDOWS)
def test_double_window(sample_kind, windows):
    samples = SAMPLES[sample_kind]()
    out = np.zeros(samples.shape, dtype=np.uint8)
    quelixman.double_window(samples, *windows, out=out)
    np.testing.assert_array_equal(out, ref.double12(samples, *windows))


def test_double_window_every_sample():
    ramp = np.arange(-32768, 32768, dtype=np.int16)
    for windows in DOUBLE_WINDOWS:
        np.testing.assert_array_equal(quelixman.double_window(ramp, *windows),
                                      ref.double12(ramp, *windows))


@pytest.mark.parametrize("bits,level,width", [(16, 40, 400), (16, 0, 1), (12, 40, 400),
                                               (12, -1800, 401)])
def test_window_properties(bits, level, width):
    w = quelixman.Window(level, width, bits=bits)
    assert (w.level, w.width, w.bits) == (level, width, bits)
    assert w.lower == ref.lower_edge(level, width) and w.upper == w.lower + width
    ramp = np.arange(-32768, 32768)
    if bits == 16:
        np.testing.assert_array_equal(w.table, ref.single(ramp, level, width))
    else:
        np.testing.assert_array_equal(w.table[np.clip(ramp + 2000, 0, 65535)],
                                      ref.single12(ramp, level, width))
    with pytest.raises(ValueError):
        w.table[0] = 1


def test_window_pickles():
    import pickle

    w = pickle.loads(pickle.dumps(quelixman.Window(-600, 1500, bits=12)))
    assert (w.level, w.width, w.bits) == (-600, 1500, 12)
    samples = ref.samples((10, 10))
    np.testing.assert_array_equal(w(samples), ref.single12(samples, -600, 1500))


def test_numpy_integers_are_window_values():
    samples = ref.samples((5, 5))
    np.testing.assert_array_equal(quelixman.window(samples, np.int64(40), np.uint16(400)),
                                  ref.single(samples, 40, 400))
