"""Bad arguments raise the named exception before anything is written."""

import numpy as np
import pytest

import quelixman
import reference as ref

SHAPE = (6, 8)
SENTINEL = 0xAB


def samples_of(dtype):
    return ref.samples(SHAPE).astype(dtype)


def read_only_out():
    out = np.full(SHAPE, SENTINEL, dtype=np.uint8)
    out.flags.writeable = False
    return out


# name -> (exception, the message's start or a part of it, call(samples, out))
CASES = {
    "float samples": (TypeError, "int16", lambda s, o: quelixman.window(
        samples_of(np.float64), 40, 400, out=o)),
    "uint16 samples": (TypeError, "int16", lambda s, o: quelixman.window(
        samples_of(np.uint16), 40, 400, out=o)),
    "uint8 samples": (TypeError, "int16", lambda s, o: quelixman.window(
        samples_of(np.uint8), 40, 400, out=o)),
    "int32 samples": (TypeError, "int16", lambda s, o: quelixman.window(
        samples_of(np.int32), 40, 400, out=o)),
    "big-endian samples": (TypeError, "native byte order", lambda s, o: quelixman.window(
        samples_of(">i2"), 40, 400, out=o)),
    "a list": (TypeError, "numpy.ndarray", lambda s, o: quelixman.window(
        [1, 2, 3], 40, 400)),
    "Window given floats": (TypeError, "int16", lambda s, o: quelixman.Window(40, 400)(
        samples_of(np.float32), out=o)),
    "float level": (TypeError, "level must be an integer", lambda s, o: quelixman.window(
        s, 40.5, 400, out=o)),
    "width 0": (ValueError, "16-bit path", lambda s, o: quelixman.window(s, 40, 0, out=o)),
    "width 32768": (ValueError, "width in 1..32767", lambda s, o: quelixman.window(
        s, 40, 32768, out=o)),
    "level 32768": (ValueError, "level must lie in -32768..32767", lambda s, o: quelixman.window(
        s, 32768, 400, out=o)),
    "level beyond int64": (ValueError, "rejects", lambda s, o: quelixman.window(
        s, 2**70, 400, out=o)),
    "12-bit window above 4000": (ValueError, "window within -2001..4000",
                                 lambda s, o: quelixman.window(s, 3900, 400, bits=12, out=o)),
    "12-bit width 6001": (ValueError, "12-bit path", lambda s, o: quelixman.window(
        s, 1000, 6001, bits=12, out=o)),
    "Window rejected": (ValueError, "12-bit path", lambda s, o: quelixman.Window(
        -2000, 10, bits=12)),
    "bits 8": (ValueError, "bits must be 12", lambda s, o: quelixman.window(
        s, 40, 400, bits=8, out=o)),
    "threads 0": (ValueError, "threads", lambda s, o: quelixman.window(
        s, 40, 400, out=o, threads=0)),
    "overlapping double windows": (ValueError, "double window", lambda s, o:
                                   quelixman.double_window(s, 100, 400, 0, 400, out=o)),
    "out of another shape": (ValueError, "shape", lambda s, o: quelixman.window(
        s, 40, 400, out=np.zeros((8, 6), dtype=np.uint8))),
    "out int8": (ValueError, "uint8", lambda s, o: quelixman.window(
        s, 40, 400, out=np.zeros(SHAPE, dtype=np.int8))),
    "out uint16": (ValueError, "uint8", lambda s, o: quelixman.window(
        s, 40, 400, out=np.zeros(SHAPE, dtype=np.uint16))),
    "out a list": (TypeError, "out must be", lambda s, o: quelixman.window(
        s, 40, 400, out=[0] * 48)),
    "out read-only": (ValueError, "read-only", lambda s, o: quelixman.window(
        s, 40, 400, out=read_only_out())),
    "out inside the samples": (ValueError, "shares memory", lambda s, o: quelixman.window(
        s, 40, 400, out=s.view(np.uint8)[:, ::2])),
}


@pytest.mark.parametrize("case", CASES)
def test_refused_and_nothing_written(case):
    error, message, call = CASES[case]
    samples = ref.samples(SHAPE)
    samples_before = samples.copy()
    out = np.full(SHAPE, SENTINEL, dtype=np.uint8)
    with pytest.raises(error, match=message):
        call(samples, out)
    assert (out == SENTINEL).all()
    np.testing.assert_array_equal(samples, samples_before)


def test_refused_error_is_an_exception():
    assert issubclass(quelixman.RefusedError, Exception)
