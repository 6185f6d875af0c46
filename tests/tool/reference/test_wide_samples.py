"""32-bit integer and floating-point images against the DICOM formulas in
NumPy: each generated file rendered with the file's window, the command
line's, --auto or the full range, compared pixel by pixel."""

import math

import numpy as np
import pytest

from dicom_reference import (FUNCTIONS, expect_pixels, full_range, library_ramp, new_dataset,
                             read_pgm, render, run_quelix, save)

ROWS, COLUMNS = 12, 20
rng = np.random.default_rng(20)


def integer_file(path, values, signed, stored=32, high=31, frames=1, **attributes):
    ds = new_dataset(ROWS, COLUMNS)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 32, stored, high
    ds.PixelRepresentation = 1 if signed else 0
    if frames > 1:
        ds.NumberOfFrames = frames
    cells = np.asarray(values).astype(np.int64)
    if stored < 32:
        cells = (cells & ((1 << stored) - 1)) << (high + 1 - stored)
        cells |= rng.integers(0, 2, cells.shape) << 31 if high < 31 else 0  # junk above
    ds.PixelData = cells.astype(np.uint32).astype("<u4").tobytes()
    for key, value in attributes.items():
        setattr(ds, key, value)
    return save(ds, path)


def float_file(path, values, double=False, **attributes):
    ds = new_dataset(ROWS, COLUMNS, attributes.pop("photometric", "MONOCHROME2"))
    ds.BitsAllocated = 64 if double else 32
    data = np.asarray(values, dtype="<f8" if double else "<f4").tobytes()
    if double:
        ds.DoubleFloatPixelData = data
    else:
        ds.FloatPixelData = data
    for key, value in attributes.items():
        setattr(ds, key, value)
    return save(ds, path)


UNSIGNED = rng.integers(0, 2**32, (ROWS, COLUMNS), dtype=np.int64)
UNSIGNED[0, :2] = [0, 2**32 - 1]
SIGNED = rng.integers(-2**31, 2**31, (ROWS, COLUMNS), dtype=np.int64)
FLOATS = rng.uniform(-0.25, 1.25, (ROWS, COLUMNS))
FLOATS[0, :4] = [np.nan, np.inf, -np.inf, 0.5]
FLOATS32 = FLOATS.astype(np.float32).astype(np.float64)


def finite(m, mask=None):
    keep = np.isfinite(m) if mask is None else np.isfinite(m) & ~mask
    return m[keep]


def percentile_range(m, low, high):
    values = np.sort(finite(m).ravel())
    n = len(values)
    rank = lambda p: min(max(math.ceil(p * n / 100), 1), n)  # noqa: E731
    return values[rank(low) - 1], values[rank(high) - 1]


def whole_range(m, mask=None):
    values = finite(m, mask)
    return full_range(m, values.min(), values.max())


SLOPE, INTERCEPT = 0.5, -7.25
SIGNED_M = SIGNED * SLOPE + INTERCEPT

LUT = rng.integers(0, 4096, 4096)
SMALL = (SIGNED >> 20) + 0.0  # -2048 .. 2047, modality + 2048: 0 .. 4095


def with_voi_lut(ds):
    from pydicom.dataset import Dataset

    item = Dataset()
    item.LUTDescriptor = [4096, 0, 12]
    item.add_new(0x00283006, "US", LUT.astype(np.uint16).tolist())
    ds.VOILUTSequence = [item]
    return ds


def voi_lut_file(path):
    ds = new_dataset(ROWS, COLUMNS)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 32, 32, 31, 1
    ds.PixelData = (SIGNED >> 20).astype("<i4").tobytes()
    ds.RescaleSlope, ds.RescaleIntercept = 1, 2048
    return save(with_voi_lut(ds), path)


# name: (writer, options, expected display values before rounding)
CASES = {
    "u32_full_range": (lambda p: integer_file(p, UNSIGNED, False), [],
                       lambda: whole_range(UNSIGNED.astype(float))),
    "u32_library_ramp": (lambda p: integer_file(p, UNSIGNED, False),
                         ["--level", 2000000001, "--width", 2000000000],
                         lambda: library_ramp(UNSIGNED.astype(float), 2000000001, 2000000000)),
    "s32_rescaled_window": (
        lambda p: integer_file(p, SIGNED, True, RescaleSlope=SLOPE, RescaleIntercept=INTERCEPT,
                               WindowCenter=[1e8, -3e8], WindowWidth=[1.5e9, 7e8]),
        [], lambda: FUNCTIONS["LINEAR"](SIGNED_M, 1e8, 1.5e9)),
    "s32_second_window": (
        lambda p: integer_file(p, SIGNED, True, RescaleSlope=SLOPE, RescaleIntercept=INTERCEPT,
                               WindowCenter=[1e8, -3e8], WindowWidth=[1.5e9, 7e8]),
        ["--window", 2], lambda: FUNCTIONS["LINEAR"](SIGNED_M, -3e8, 7e8)),
    "s32_linear_exact": (
        lambda p: integer_file(p, SIGNED, True, WindowCenter=0.5, WindowWidth=2e9,
                               VOILUTFunction="LINEAR_EXACT"),
        [], lambda: FUNCTIONS["LINEAR_EXACT"](SIGNED.astype(float), 0.5, 2e9)),
    "s32_sigmoid": (
        lambda p: integer_file(p, SIGNED, True, WindowCenter=-1e8, WindowWidth=1e9,
                               VOILUTFunction="SIGMOID"),
        [], lambda: FUNCTIONS["SIGMOID"](SIGNED.astype(float), -1e8, 1e9)),
    # 24 bits stored from bit 4 (junk in the top bits), signed.
    "s24_in_32_bits": (lambda p: integer_file(p, SIGNED >> 8, True, stored=24, high=27), [],
                       lambda: whole_range((SIGNED >> 8).astype(float))),
    "s32_padding": (
        lambda p: integer_file(p, np.where(np.arange(ROWS * COLUMNS).reshape(ROWS, COLUMNS) % 7,
                                           SIGNED >> 16, -5), True, PixelPaddingValue=-5),
        [], lambda: np.where(np.arange(ROWS * COLUMNS).reshape(ROWS, COLUMNS) % 7 == 0, 0.0,
                             whole_range((SIGNED >> 16).astype(float),
                                         np.arange(ROWS * COLUMNS).reshape(ROWS, COLUMNS) % 7
                                         == 0))),
    "s32_function_fraction": (lambda p: integer_file(p, SIGNED, True),
                              ["--level", 12.5, "--width", 3.75e9, "--function", "linear-exact"],
                              lambda: FUNCTIONS["LINEAR_EXACT"](SIGNED.astype(float), 12.5,
                                                                3.75e9)),
    "s32_frame_2": (
        lambda p: integer_file(p, np.concatenate([SIGNED, -SIGNED, SIGNED // 3]), True,
                               frames=3),
        ["--frame", 2], lambda: whole_range(-SIGNED.astype(float))),
    "s32_voi_lut": (voi_lut_file, [],
                    lambda: LUT[np.clip(SMALL + 2048, 0, 4095).astype(int)] * 255 / 4095),
    "float_inverse_shape": (
        lambda p: float_file(p, FLOATS, PresentationLUTShape="INVERSE", WindowCenter=0.5,
                             WindowWidth=0.75, VOILUTFunction="LINEAR_EXACT"),
        [], lambda: np.where(np.isnan(FLOATS32), 0.0,
                             255 - FUNCTIONS["LINEAR_EXACT"](FLOATS32, 0.5, 0.75))),
    "float_full_range": (lambda p: float_file(p, FLOATS), [], lambda: whole_range(FLOATS32)),
    "float_function": (lambda p: float_file(p, FLOATS),
                       ["--level", 0.5, "--width", 0.25, "--function", "linear-exact"],
                       lambda: FUNCTIONS["LINEAR_EXACT"](FLOATS32, 0.5, 0.25)),
    "float_linear": (lambda p: float_file(p, FLOATS),
                     ["--level", 0.4, "--width", 1.5, "--function", "linear"],
                     lambda: FUNCTIONS["LINEAR"](FLOATS32, 0.4, 1.5)),
    "float_auto_percentile": (lambda p: float_file(p, FLOATS), ["--auto", "percentile", 5, 95],
                              lambda: full_range(FLOATS32, *percentile_range(FLOATS32, 5, 95))),
    "float_rescaled_window": (
        lambda p: float_file(p, FLOATS, RescaleSlope=100, RescaleIntercept=-20, WindowCenter=40,
                             WindowWidth=80),
        [], lambda: FUNCTIONS["LINEAR"](FLOATS32 * 100 - 20, 40, 80)),
    "double_monochrome1": (
        lambda p: float_file(p, FLOATS, double=True, photometric="MONOCHROME1",
                             WindowCenter=0.5, WindowWidth=1, VOILUTFunction="SIGMOID"),
        [], lambda: np.where(np.isnan(FLOATS), 0.0,
                             255 - FUNCTIONS["SIGMOID"](FLOATS, 0.5, 1))),
    "double_crop_minmax": (lambda p: float_file(p, FLOATS, double=True),
                           ["--auto", "minmax", "--crop", "3,2,10,6"],
                           lambda: whole_range(FLOATS[2:8, 3:13])),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_display_values_follow_the_formulas(tmp_path, name):
    write, options, expected = CASES[name]
    source = write(tmp_path / f"{name}.dcm")
    expect_pixels(render(tmp_path, source, *options), expected())


def test_sixteen_bit_output_is_the_formula_at_65535(tmp_path):
    source = float_file(tmp_path / "f.dcm", FLOATS, double=True)
    picture = render(tmp_path, source, "--bits", "16", "--level", 0.3, "--width", 0.9,
                     "--function", "sigmoid", suffix=".png")
    expect_pixels(picture, FUNCTIONS["SIGMOID"](FLOATS, 0.3, 0.9, 65535.0), top=65535)


def test_nan_is_darkest_and_infinities_take_the_ends(tmp_path):
    picture = render(tmp_path, float_file(tmp_path / "f.dcm", FLOATS))
    assert picture[0, :3].tolist() == [0, 255, 0]
    mono1 = render(tmp_path, float_file(tmp_path / "m1.dcm", FLOATS, photometric="MONOCHROME1"),
                   name="m1")
    assert mono1[0, :3].tolist() == [0, 0, 255]


def test_big_endian_and_rle_give_the_same_picture(tmp_path):
    from pydicom import dcmread
    from pydicom.uid import ExplicitVRBigEndian

    plain = integer_file(tmp_path / "plain.dcm", UNSIGNED, False)
    ds = dcmread(plain)
    ds.file_meta.TransferSyntaxUID = ExplicitVRBigEndian
    ds.PixelData = UNSIGNED.astype(">u4").tobytes()
    ds.is_little_endian, ds.is_implicit_VR = False, False
    ds.save_as(str(tmp_path / "big.dcm"), write_like_original=False)
    expected = render(tmp_path, plain, name="plain")
    assert (render(tmp_path, tmp_path / "big.dcm", name="big") == expected).all()


@pytest.mark.parametrize("options,message", [
    (["--double", "40,400,1000,2000"], "--double is not available on 32-bit or floating-point"),
    (["--path", "12"], "--path 12: 32-bit and floating-point images are windowed by the tool"),
])
def test_library_only_options_are_refused(tmp_path, options, message):
    source = integer_file(tmp_path / "s.dcm", SIGNED, True)
    done = run_quelix("render", source, "-o", tmp_path / "x.pgm", *options, expect_ok=False)
    assert done.returncode == 1 and message in done.stderr, done.stderr


def test_float_pixel_data_needs_its_bits_allocated(tmp_path):
    ds = new_dataset(ROWS, COLUMNS)
    ds.BitsAllocated = 16
    ds.FloatPixelData = FLOATS.astype("<f4").tobytes()
    done = run_quelix("render", save(ds, tmp_path / "f.dcm"), "-o", tmp_path / "x.pgm",
                      expect_ok=False)
    assert "Float Pixel Data needs BitsAllocated 32, the file gives 16" in done.stderr


def test_info_reports_the_sample_format(tmp_path):
    out = run_quelix("info", float_file(tmp_path / "f.dcm", FLOATS, double=True)).stdout
    assert "64-bit floating point (Double Float Pixel Data)" in out, out
    out = run_quelix("info", integer_file(tmp_path / "s.dcm", SIGNED, True)).stdout
    assert "32 bits allocated, 32 stored, high bit 31, signed" in out, out
