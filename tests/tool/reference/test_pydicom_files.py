"""pydicom's grayscale test files rendered by quelix against pydicom's
decoding of their pixels and the DICOM formulas in NumPy: the modality
values, the first window (by its VOI LUT Function) or else the full range,
padding as the darkest value, MONOCHROME1 inverted. Files pydicom cannot
decode by itself are decompressed by DCMTK's dcmdjpeg first where it can."""

import os
import shutil
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest
import pydicom

from dicom_reference import FUNCTIONS, expect_pixels, full_range, read_pgm, run_quelix

FILES = Path(os.environ.get("QX_PYDICOM_FILES",
                            "/usr/lib/python3/dist-packages/pydicom/data/test_files"))
# Refused by quelix as by pydicom and dcmj2pnm: pixel data cut short, a
# JPEG 2000 stream whose header announces 4292730882 tiles.
REFUSED = {"MR_truncated.dcm", "JPEG2000-embedded-sequence-delimiter.dcm"}


def grayscale_files():
    if not FILES.is_dir():
        return []
    names = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for path in sorted(FILES.glob("*.dcm")):
            try:
                ds = pydicom.dcmread(path, stop_before_pixels=False)
            except Exception:
                continue
            if "PixelData" in ds and ds.get("PhotometricInterpretation") in (
                    "MONOCHROME1", "MONOCHROME2") and ds.get("SamplesPerPixel", 1) == 1:
                names.append(path.name)
    return names


def decoded(path, tmp_path):
    """pydicom's data set with pixels it can decode, else None."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ds = pydicom.dcmread(path)
        if not str(ds.get("NumberOfFrames", "1")).isdigit():
            ds.NumberOfFrames = 1  # as quelix reads an unreadable count (with a warning)
        try:
            ds.pixel_array
            return ds
        except Exception:
            pass
        if shutil.which("dcmdjpeg") is None:
            return None
        plain = tmp_path / "plain.dcm"
        if subprocess.run(["dcmdjpeg", str(path), str(plain)], capture_output=True).returncode:
            return None
        ds = pydicom.dcmread(plain)
        try:
            ds.pixel_array
            return ds
        except Exception:
            return None


def expected_frames(ds):
    frames = ds.pixel_array.astype(np.float64)
    if int(ds.get("NumberOfFrames", 1) or 1) == 1:
        frames = frames[np.newaxis]
    stored = ds.pixel_array if frames.ndim == 3 and frames.shape[0] > 1 else frames
    slope = float(ds.get("RescaleSlope", 1))
    intercept = float(ds.get("RescaleIntercept", 0))
    padding = ds.get("PixelPaddingValue")
    out = []
    for f, s in zip(frames, np.asarray(stored).reshape(frames.shape)):
        m = f * slope + intercept
        pad = (s == padding) if padding is not None else np.zeros(m.shape, bool)
        if "WindowCenter" in ds:
            c = float(np.atleast_1d(ds.WindowCenter)[0])
            w = float(np.atleast_1d(ds.WindowWidth)[0])
            y = FUNCTIONS[ds.get("VOILUTFunction", "LINEAR")](m, c, w)
        else:
            kept = m[~pad]
            y = full_range(m, kept.min(), kept.max())
        if ds.PhotometricInterpretation == "MONOCHROME1":
            y = 255 - y
        out.append(np.where(pad, 0.0, y))
    return out


@pytest.mark.parametrize("name", grayscale_files())
def test_grayscale_file_renders_as_the_formulas(tmp_path, name):
    path = FILES / name
    folder = tmp_path / "frames"
    done = run_quelix("render", path, "-o", f"{folder}/", "--frame", "all", "--type", "pgm",
                      expect_ok=False)
    if name in REFUSED:
        assert done.returncode == 1, done.stderr
        return
    assert done.returncode == 0, done.stderr
    ds = decoded(path, tmp_path)
    if ds is None:
        pytest.skip(f"{name}: neither pydicom nor dcmdjpeg decodes its pixels here")
    pictures = sorted(folder.glob("*.pgm"))
    expected = expected_frames(ds)
    assert len(pictures) == len(expected)
    for picture, y in zip(pictures, expected):
        # Lossy JPEG decoders may round differently from DCMTK's: within 1.
        expect_pixels(read_pgm(picture), y, tolerance=1)


def test_the_directory_is_there():
    if not FILES.is_dir():
        pytest.skip(f"{FILES} is missing (python3-pydicom's test files)")
    assert grayscale_files()
