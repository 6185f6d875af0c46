"""The DICOM display formulas written out in NumPy, independently of quelix,
and the helpers the reference tests share: writing a data set with pydicom,
running quelix, reading its PGM and PNG outputs."""

import os
import struct
import subprocess
import zlib

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

QUELIX = os.environ.get("QX_QUELIX", "quelix")


def linear(x, c, w, top=255.0):
    """LINEAR: ((x - (c - 0.5)) / (w - 1) + 0.5) * top between its edges."""
    y = ((x - (c - 0.5)) / (w - 1) + 0.5) * top
    y = np.where(x <= c - 0.5 - (w - 1) / 2, 0.0, y)
    return np.where(x > c - 0.5 + (w - 1) / 2, top, y)


def linear_exact(x, c, w, top=255.0):
    y = ((x - c) / w + 0.5) * top
    y = np.where(x <= c - w / 2, 0.0, y)
    return np.where(x > c + w / 2, top, y)


def sigmoid(x, c, w, top=255.0):
    with np.errstate(over="ignore"):
        return top / (1 + np.exp(-4 * (x - c) / w))


FUNCTIONS = {"LINEAR": linear, "LINEAR_EXACT": linear_exact, "SIGMOID": sigmoid}


def library_ramp(x, level, width, top=255.0):
    """quelix's --level/--width without --function: 0 up to lo = floor(L - W/2),
    top (x - lo) / W inside, top above lo + W."""
    lo = np.floor(level - width / 2)
    y = top * (x - lo) / width
    return np.where(x <= lo, 0.0, np.where(x > lo + width, top, y))


def full_range(x, low, high, top=255.0):
    """The lowest value black, the highest white."""
    if high <= low:
        return np.where(x <= low, 0.0, top)
    with np.errstate(invalid="ignore"):
        y = top * (x - low) / (high - low)
    return np.where(x <= low, 0.0, np.where(x >= high, top, y))


def rounded(y, top=255):
    """floor(y + 1/2) within 0 .. top; NaN (no value) as 0."""
    y = np.nan_to_num(np.asarray(y, dtype=np.float64), nan=0.0)
    return np.clip(np.floor(y + 0.5), 0, top).astype(np.int64)


def near_ties(y):
    """Where a value lies so close to halfway between two integers that the
    order of the operations decides its rounding."""
    y = np.nan_to_num(np.asarray(y, dtype=np.float64), nan=0.0)
    return np.abs(y - np.floor(y) - 0.5) < 1e-7 * np.maximum(1.0, np.abs(y))


def expect_pixels(actual, y, top=255, tolerance=0):
    """actual equals y rounded, but by one where y is a near tie."""
    expected = rounded(y, top)
    assert actual.shape == expected.shape, (actual.shape, expected.shape)
    diff = np.abs(actual.astype(np.int64) - expected)
    allowed = np.where(near_ties(y), max(1, tolerance), tolerance)
    bad = diff > allowed
    assert not bad.any(), (
        f"{int(bad.sum())} of {bad.size} pixels differ by up to {int(diff.max())}; "
        f"first at {np.argwhere(bad)[0].tolist()}: {int(actual[bad][0])}, "
        f"expected {int(expected[bad][0])}")
    return diff


def new_dataset(rows, columns, photometric="MONOCHROME2"):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = photometric
    return ds


def save(ds, path):
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(str(path), write_like_original=False)
    return str(path)


def run_quelix(*args, expect_ok=True):
    done = subprocess.run([QUELIX, *map(str, args)], capture_output=True, text=True)
    if expect_ok:
        assert done.returncode == 0, f"quelix {' '.join(map(str, args))}: {done.stderr}"
    return done


def read_pgm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] in (b"P5", b"P6"), fields[0]
    width, height, maxval = map(int, fields[1:])
    dtype = np.uint8 if maxval < 256 else ">u2"
    channels = 3 if fields[0] == b"P6" else 1
    values = np.frombuffer(data[at + 1:], dtype=dtype, count=width * height * channels)
    return values.reshape((height, width, 3) if channels == 3 else (height, width))


def read_png(path):
    """A grayscale PNG of 8 or 16 bits."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert colour == 0, "not a grayscale PNG"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    bpp = depth // 8
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prior = line
    dtype = np.uint8 if depth == 8 else ">u2"
    return np.frombuffer(b"".join(rows), dtype=dtype).reshape(height, width)


def render(tmp_path, source, *options, name="out", suffix=".pgm"):
    out = tmp_path / f"{name}{suffix}"
    run_quelix("render", source, "-o", out, *options)
    return read_png(out) if suffix == ".png" else read_pgm(out)
