"""1-bit samples: packed eight to a byte by pydicom's own packer, frames of
35 bits that start inside a byte, each frame shown 0 black and 1 white."""

import numpy as np
import pytest
from pydicom.pixel_data_handlers.numpy_handler import pack_bits

from dicom_reference import new_dataset, render, run_quelix, save

FRAMES = np.random.default_rng(1).integers(0, 2, (3, 5, 7))


def bit_file(path, frames, **attributes):
    ds = new_dataset(frames.shape[1], frames.shape[2])
    ds.BitsAllocated = ds.BitsStored = 1
    ds.HighBit = ds.PixelRepresentation = 0
    ds.NumberOfFrames = len(frames)
    ds.PixelData = pack_bits(frames.ravel())
    for key, value in attributes.items():
        setattr(ds, key, value)
    return save(ds, path)


@pytest.mark.parametrize("frame", [1, 2, 3])
def test_frames_that_start_inside_a_byte(tmp_path, frame):
    source = bit_file(tmp_path / "bits.dcm", FRAMES)
    picture = render(tmp_path, source, "--frame", frame)
    assert (picture == FRAMES[frame - 1] * 255).all()


def test_monochrome1_shows_one_black(tmp_path):
    source = bit_file(tmp_path / "bits.dcm", FRAMES, PhotometricInterpretation="MONOCHROME1")
    assert (render(tmp_path, source, "--frame", 2) == (1 - FRAMES[1]) * 255).all()


def test_truncated_bits_are_refused(tmp_path):
    ds = new_dataset(5, 7)
    ds.BitsAllocated = ds.BitsStored = 1
    ds.HighBit = ds.PixelRepresentation = 0
    ds.NumberOfFrames = 3
    ds.PixelData = pack_bits(FRAMES.ravel())[:10]
    done = run_quelix("render", save(ds, tmp_path / "cut.dcm"), "-o", tmp_path / "x.pgm",
                      "--frame", 3, expect_ok=False)
    assert "the pixel data is truncated: frame 3 needs 14 bytes, the file holds 10" in done.stderr
