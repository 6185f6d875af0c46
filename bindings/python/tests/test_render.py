"""render, info and dask.render_files against the quelix tool on its own
fixtures: the same bytes, the same messages."""

import json
import os
import shutil
import subprocess
import warnings

import numpy as np
import pytest

import quelixman

QUELIX = os.environ.get("QX_QUELIX")
WORK = os.environ.get("QX_TOOL_WORK")
SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "data", "CT_small.dcm")

needs_tool = pytest.mark.skipif(
    not (QUELIX and WORK and os.path.isdir(WORK)),
    reason="QX_QUELIX and QX_TOOL_WORK name the quelix tool and its fixtures (set by CTest "
    "and scripts/test-python-package.sh)",
)


def fixture(name):
    return SAMPLE if name == "CT_small.dcm" else os.path.join(WORK, name)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P5" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[at + 1 :], np.uint8).reshape(height, width)


def tool_render(tmp_path, name, args):
    out = tmp_path / "tool.pgm"
    subprocess.run([QUELIX, "render", fixture(name), "-o", str(out), *args], check=True,
                   capture_output=True)
    return read_pgm(out)


# (fixture, tool arguments, render's keyword arguments)
CASES = [
    ("CT_small.dcm", [], {}),
    ("CT_small.dcm", ["--level", "40", "--width", "400"], dict(level=40, width=400)),
    ("CT_small.dcm", ["--level", "40", "--width", "10000"], dict(level=40, width=10000)),
    ("CT_small.dcm", ["--level", "40", "--width", "400", "--path", "16"],
     dict(level=40, width=400, bits=16)),
    ("windows3.dcm", ["--window", "2"], dict(window=2)),
    ("exact.dcm", [], {}),
    ("sigmoid.dcm", [], {}),
    ("voilut.dcm", ["--voi-lut", "2"], dict(voi_lut=2)),
    ("modlut.dcm", [], {}),
    ("unsigned.dcm", [], {}),
    ("unsigned.dcm", ["--level", "40000", "--width", "20000"], dict(level=40000, width=20000)),
    ("presentation_lut.dcm", [], {}),
    ("plut_mono1.dcm", [], {}),
    ("plut_gamma8.dcm", ["--level", "40", "--width", "400"], dict(level=40, width=400)),
    ("mono1.dcm", [], {}),
    ("sigmoid_mono1.dcm", [], {}),
    ("multi.dcm", ["--frame", "2"], dict(frame=2)),
    ("j2k_multi.dcm", ["--frame", "3"], dict(frame=3)),
    ("rle.dcm", [], {}),
    ("jpegls.dcm", [], {}),
    ("jpeg.dcm", [], {}),
    ("deflated.dcm", [], {}),
    ("bigendian.dcm", [], {}),
    ("bits12.dcm", [], {}),
    ("sample.pgm", ["--pgm-offset", "0"], {}),
    ("CT_small.dcm", ["--level", "40.5", "--width", "401", "--function", "linear"],
     dict(level=40.5, width=401, function="linear")),
    ("plut_gamma8.dcm", ["--level", "40", "--width", "0.5", "--function", "sigmoid"],
     dict(level=40, width=0.5, function="sigmoid")),
    ("padding_mono1.dcm", ["--auto", "percentile", "1", "99"], dict(auto=("percentile", 1, 99))),
    ("full_unsigned.dcm", ["--auto", "minmax"], dict(auto="minmax")),
]


@needs_tool
@pytest.mark.parametrize("name,args,options", CASES,
                         ids=[f"{c[0]}{''.join(c[1])}" for c in CASES])
def test_render_gives_the_tools_bytes(tmp_path, name, args, options):
    expected = tool_render(tmp_path, name, args)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quelixman.RenderWarning)
        grays = quelixman.render(fixture(name), **options)
    assert grays.dtype == np.uint8 and grays.shape == expected.shape
    np.testing.assert_array_equal(grays, expected)


@needs_tool
def test_all_frames_are_a_stack(tmp_path):
    folder = tmp_path / "frames"
    subprocess.run([QUELIX, "render", fixture("j2k_multi.dcm"), "-o", str(folder), "--type", "pgm",
                    "--frame", "all"], check=True, capture_output=True)
    files = sorted(folder.iterdir())
    stack = quelixman.render(fixture("j2k_multi.dcm"), frame="all")
    assert stack.shape == (len(files),) + read_pgm(files[0]).shape
    for frame, path in zip(stack, files):
        np.testing.assert_array_equal(frame, read_pgm(path))


# Files pydicom 2.3 decodes by itself (native, deflated, RLE).
DATASETS = ["CT_small.dcm", "windows3.dcm", "voilut.dcm", "modlut.dcm", "unsigned.dcm",
            "presentation_lut.dcm", "mono1.dcm", "multi.dcm", "rle.dcm", "deflated.dcm",
            "bigendian.dcm", "bits12.dcm", "implicit.dcm"]


PYDICOM_FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"


# 1-bit, 32-bit (multi-frame, big endian) files of pydicom's own test set.
@pytest.mark.parametrize("name", ["liver_1frame.dcm", "rtdose.dcm", "rtdose_expb_1frame.dcm"])
def test_one_bit_and_32_bit_datasets_render_as_their_files(name):
    pydicom = pytest.importorskip("pydicom")
    path = os.path.join(PYDICOM_FILES, name)
    if not os.path.exists(path):
        pytest.skip(f"{path} is missing (python3-pydicom's test files)")
    np.testing.assert_array_equal(quelixman.render(pydicom.dcmread(path), frame="all"),
                                  quelixman.render(path, frame="all"))


def test_overlay_planes_are_drawn_unless_hidden():
    pydicom = pytest.importorskip("pydicom")
    dataset = pydicom.dcmread(os.path.join(os.path.dirname(SAMPLE), "CT_small.dcm"))
    dataset.add_new(0x60000010, "US", dataset.Rows)
    dataset.add_new(0x60000011, "US", dataset.Columns)
    dataset.add_new(0x60000040, "CS", "G")
    dataset.add_new(0x60000050, "SS", [1, 1])
    dataset.add_new(0x60000100, "US", 1)
    dataset.add_new(0x60000102, "US", 0)
    dataset.add_new(0x60003000, "OW", b"\xff" * (dataset.Rows * dataset.Columns // 8))
    assert (quelixman.render(dataset, level=40, width=400) == 255).all()
    np.testing.assert_array_equal(quelixman.render(dataset, level=40, width=400, overlays=False),
                                  quelixman.render(SAMPLE, level=40, width=400))


@needs_tool
@pytest.mark.parametrize("name", DATASETS)
def test_a_dataset_renders_as_its_file(name):
    pydicom = pytest.importorskip("pydicom")
    dataset = pydicom.dcmread(fixture(name))
    pixel_bytes = bytes(dataset.PixelData)
    syntax = dataset.file_meta.TransferSyntaxUID
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quelixman.RenderWarning)
        from_file = quelixman.render(fixture(name), frame="all")
        from_dataset = quelixman.render(dataset, frame="all")
    np.testing.assert_array_equal(from_dataset, from_file)
    # The caller's Dataset is left as it was.
    assert dataset.PixelData == pixel_bytes and dataset.file_meta.TransferSyntaxUID == syntax


def read_ppm(path):
    data = path.read_bytes()
    magic, width, height, top, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and top == b"255"
    return np.frombuffer(pixels, np.uint8).reshape(int(height), int(width), 3)


PYDICOM_FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
# Colour files: RGB planar 1 big endian, RLE, YBR_FULL_422 as stored.
COLOUR = ["colour.dcm"] + [os.path.join(PYDICOM_FILES, name) for name in (
    "ExplVR_BigEnd.dcm", "SC_rgb_rle_2frame.dcm", "SC_ybr_full_422_uncompressed.dcm")]


@needs_tool
@pytest.mark.parametrize("name", COLOUR)
def test_a_colour_image_renders_as_its_rgb(tmp_path, name):
    if not os.path.exists(fixture(name)):
        pytest.skip(f"{name} is not installed (python3-pydicom's test files)")
    out = tmp_path / "tool.ppm"
    subprocess.run([QUELIX, "render", fixture(name), "-o", str(out), "--type", "pnm"],
                   check=True, capture_output=True)
    rgb = quelixman.render(fixture(name))
    assert rgb.shape[2:] == (3,)
    np.testing.assert_array_equal(rgb, read_ppm(out))
    pydicom = pytest.importorskip("pydicom")
    np.testing.assert_array_equal(quelixman.render(pydicom.dcmread(fixture(name))), rgb)
    with pytest.raises(quelixman.RefusedError, match="colour image"):
        quelixman.render(fixture(name), level=40, width=400)


@pytest.mark.parametrize("options", [
    dict(level=40.5, width=400),  # the library's ramp takes whole numbers
    dict(level=40, width=0.5, function="linear"),
    dict(level=40, function="linear"),
    dict(level=40, width=400, function="cubic"),
    dict(auto=("percentile", 99, 1)),
    dict(auto="median"),
    dict(auto="minmax", level=40, width=400),
])
def test_window_options_the_tool_refuses_are_value_errors(options):
    with pytest.raises((ValueError, TypeError)):
        quelixman.render(SAMPLE, **options)


def test_bytes_render_as_the_path():
    with open(SAMPLE, "rb") as f:
        data = f.read()
    np.testing.assert_array_equal(quelixman.render(data, level=40, width=400),
                                  quelixman.render(SAMPLE, level=40, width=400))
    np.testing.assert_array_equal(quelixman.render(bytearray(data)), quelixman.render(SAMPLE))


@needs_tool
@pytest.mark.parametrize("name", ["CT_small.dcm", "windows3.dcm", "plut_gamma8.dcm",
                                  "bad_function.dcm", "multi.dcm"])
def test_info_is_the_tools_json(name):
    out = subprocess.run([QUELIX, "info", "--json", fixture(name)], check=True,
                         capture_output=True, text=True).stdout
    assert quelixman.info(fixture(name)) == json.loads(out)[0]


@needs_tool
def test_warnings_are_issued_and_strict_refuses():
    with pytest.warns(quelixman.RenderWarning, match="VOI LUT Function 'CUBIC' is not known"):
        quelixman.render(fixture("bad_function.dcm"))
    with pytest.raises(quelixman.RefusedError, match=r"CUBIC.*\(refused: --strict\)"):
        quelixman.render(fixture("bad_function.dcm"), strict=True)


@pytest.mark.parametrize(
    "source,options,error,message",
    [
        ("missing.dcm", {}, quelixman.RefusedError, "cannot open"),
        (b"DICM" * 10, {}, quelixman.RefusedError, "DICOM"),
        (SAMPLE, dict(level=40), ValueError, "level and width go together"),
        (SAMPLE, dict(level=40, width=0), ValueError, "width must be 1 or more"),
        (SAMPLE, dict(level=40, width=8000, bits=12), ValueError,
         "rejects level 40 width 8000 on the 12-bit path"),
        (SAMPLE, dict(level=40, width=400, window=1), ValueError, "exclude each other"),
        (SAMPLE, dict(frame=2), quelixman.RefusedError, "frame 2 requested, the file has 1"),
        (SAMPLE, dict(window=1), quelixman.RefusedError, "window 1 requested"),
        (SAMPLE, dict(frame="last"), ValueError, "frame must be"),
        (SAMPLE, dict(bits=8), ValueError, "bits must be"),
        (SAMPLE, dict(level=40.5, width=400), TypeError, "level must be an int"),
        (3.5, {}, TypeError, "source must be"),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_bad_input_raises_the_named_error(source, options, error, message):
    with pytest.raises(error, match=message):
        quelixman.render(source, **options)


def test_a_truncated_file_is_refused(tmp_path):
    with open(SAMPLE, "rb") as f:
        data = f.read()
    path = tmp_path / "truncated.dcm"
    path.write_bytes(data[: len(data) // 2])
    with pytest.raises(quelixman.RefusedError):
        quelixman.render(str(path))
    with pytest.raises(quelixman.RefusedError):
        quelixman.info(str(path))


@needs_tool
def test_render_files_on_a_cluster_writes_the_tools_files(tmp_path):
    distributed = pytest.importorskip("distributed")
    from quelixman import dask as qdask

    names = ["CT_small.dcm", "rle.dcm", "windows3.dcm", "multi.dcm", "sigmoid.dcm"]
    inputs = [fixture(n) for n in names]
    subprocess.run([QUELIX, "render", *inputs, "-o", str(tmp_path / "tool"), "--level", "40",
                    "--width", "400"], check=True, capture_output=True)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        written = qdask.render_files(inputs, tmp_path / "dask", client=client, level=40,
                                     width=400)
        assert [os.path.basename(w) for w in written] == [n[:-4] + ".png" for n in names]
        for path in written:
            tool = tmp_path / "tool" / os.path.basename(path)
            assert open(path, "rb").read() == tool.read_bytes()
        # A bad file fails alone: the others are written, then it is reported.
        with pytest.raises(quelixman.RefusedError, match=r"1 of 2 files failed:\n.*missing.dcm"):
            qdask.render_files([SAMPLE, str(tmp_path / "missing.dcm")], tmp_path / "partly",
                               client=client, format="bmp")
        assert (tmp_path / "partly" / "CT_small.bmp").exists()
        with pytest.raises(ValueError, match="would both be written to"):
            qdask.render_files([SAMPLE, SAMPLE], tmp_path / "twice", client=client)
        with pytest.raises(ValueError, match="unknown format 'tif'"):
            qdask.render_files([SAMPLE], tmp_path / "tif", client=client, format="tif")
