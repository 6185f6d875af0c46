"""quelix's colour pictures against pydicom's RGB.

Renders colour files written here with pydicom (RGB and YBR in both planar
configurations, 8, 12 and 16 bits, YBR_FULL_422 as stored, Palette Color
with normal, 8-bit and segmented tables, a second frame) and pydicom's own
colour test files, as PPM (--type pnm), and compares every channel with
pydicom's decoded pixels, converted by pydicom.pixel_data_handlers.util
(convert_color_space, apply_color_lut) and scaled to bytes: at most 1 off.
The same files through DCMTK's lossless encoders (RLE, JPEG-LS, JPEG
process 14) render as the originals. Files pydicom cannot decode here (JPEG
without a handler) are compared with
dcmj2pnm when it is installed, its JPEG 2000 RGB file with the RLE file of
the same picture. Also: the geometry and the bar on a colour
picture, and the refusals of a window option and of hostile palettes.

usage: colour_reference.py QUELIX [PYDICOM_TEST_FILES]
Exits 77 (skipped) when NumPy or pydicom is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import warnings

try:
    import numpy as np
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space
    from pydicom.uid import ExplicitVRLittleEndian, SecondaryCaptureImageStorage
except ImportError as e:
    print(f"skipped: NumPy and pydicom are needed for the colour reference ({e})")
    sys.exit(77)

warnings.simplefilter("ignore")
QUELIX = sys.argv[1]
PYDICOM_FILES = sys.argv[2] if len(sys.argv) > 2 else ""
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def read_ppm(path):
    data = open(path, "rb").read()
    magic, width, height, top, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and top == b"255", path
    width, height = int(width), int(height)
    return np.frombuffer(pixels[: width * height * 3], np.uint8).reshape(height, width, 3)


def render(path, out, *options):
    return subprocess.run([QUELIX, "render", path, "-o", out, "--type", "pnm", *options],
                          capture_output=True, text=True)


def to_bytes(values, top):
    """The display byte of samples of 0 .. top, rounded half up."""
    return np.clip(np.floor(values.astype(np.float64) * 255 / top + 0.5), 0, 255)


def reference(ds, frame=0):
    """pydicom's RGB of a frame, as bytes."""
    pixels = ds.pixel_array
    if int(ds.get("NumberOfFrames", 1)) > 1:
        pixels = pixels[frame]
    pi = ds.PhotometricInterpretation
    if pi == "PALETTE COLOR":
        bits = ds.RedPaletteColorLookupTableDescriptor[2]
        rgb = apply_color_lut(pixels, ds)
        return to_bytes(rgb, 2 ** (rgb.dtype.itemsize * 8) - 1 if bits == 16 else 255)
    if pi in ("YBR_FULL", "YBR_FULL_422"):
        pixels = convert_color_space(pixels, pi, "RGB")
    return to_bytes(pixels, 2 ** ds.BitsStored - 1)


def compare(name, path, want, *options, tolerance=1):
    out = os.path.join(WORK, name + ".ppm")
    r = render(path, out, *options)
    if r.returncode != 0:
        check(False, f"{name}: refused: {r.stderr.strip()}")
        return None
    got = read_ppm(out).astype(np.float64)
    if got.shape != want.shape:
        check(False, f"{name}: {got.shape} rendered, {want.shape} expected")
        return None
    off = np.abs(got - want)
    check(off.max() <= tolerance,
          f"{name}: largest difference {off.max():.0f}, {np.mean(off > 0) * 100:.1f} % of "
          f"channels off")
    return got


def dataset(pi, rows, columns, samples, bits_allocated, bits_stored=None, planar=0, frames=1):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = SecondaryCaptureImageStorage
    ds.file_meta.MediaStorageSOPInstanceUID = "1.2.3.4"
    ds.SOPClassUID = SecondaryCaptureImageStorage
    ds.SOPInstanceUID = "1.2.3.4"
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = pi
    if samples == 3:
        ds.PlanarConfiguration = planar
    ds.BitsAllocated = bits_allocated
    ds.BitsStored = bits_stored or bits_allocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    return ds


def palette(rows, columns, bits, descriptor, tables, segmented=False):
    """A PALETTE COLOR data set with one descriptor and red, green, blue tables
    (as stored: words, or bytes for 8-bit entries)."""
    ds = dataset("PALETTE COLOR", rows, columns, 1, bits)
    for colour, values in zip(("Red", "Green", "Blue"), tables):
        setattr(ds, f"{colour}PaletteColorLookupTableDescriptor", descriptor)
        data = values.tobytes() if isinstance(values, np.ndarray) else np.asarray(
            values, np.uint16).tobytes()
        setattr(ds, f"{'Segmented' if segmented else ''}{colour}PaletteColorLookupTableData",
                data)
    return ds


def save(ds, name, pixels):
    """pixels as stored: (frames,) rows x columns (x samples), planar config applied."""
    if ds.SamplesPerPixel == 3 and ds.PlanarConfiguration == 1 and ds.PhotometricInterpretation != "YBR_FULL_422":
        pixels = np.moveaxis(pixels, -1, -3)
    dtype = np.uint8 if ds.BitsAllocated == 8 else np.uint16
    ds.PixelData = np.ascontiguousarray(pixels, dtype=dtype).tobytes()
    path = os.path.join(WORK, name + ".dcm")
    ds.save_as(path, write_like_original=False)
    return path, pydicom.dcmread(path)


def generated_files():
    rng = np.random.default_rng(7)
    rgb = rng.integers(0, 256, (5, 7, 3))
    for planar in (0, 1):
        path, ds = save(dataset("RGB", 5, 7, 3, 8, planar=planar), f"rgb_planar{planar}", rgb)
        compare(f"RGB planar {planar}", path, reference(ds))
        ybr = convert_color_space(rgb.astype(np.uint8), "RGB", "YBR_FULL")
        path, ds = save(dataset("YBR_FULL", 5, 7, 3, 8, planar=planar), f"ybr_planar{planar}", ybr)
        compare(f"YBR_FULL planar {planar}", path, reference(ds))
    wide = rng.integers(0, 4096, (6, 4, 3))
    path, ds = save(dataset("RGB", 6, 4, 3, 16, 12, planar=1), "rgb12", wide)
    compare("RGB 12 of 16 bits, planar 1", path, reference(ds))
    wide = rng.integers(0, 65536, (3, 5, 3))
    path, ds = save(dataset("RGB", 3, 5, 3, 16), "rgb16", wide)
    compare("RGB 16 bits", path, reference(ds))

    # YBR_FULL_422 as stored: Y0 Y1 Cb Cr for each pair of pixels.
    ybr = convert_color_space(rng.integers(0, 256, (4, 6, 3)).astype(np.uint8), "RGB", "YBR_FULL")
    pairs = ybr.reshape(4, 3, 2, 3)
    stored = np.concatenate([pairs[:, :, :, 0], pairs[:, :, 0, 1:]], axis=2)
    path, ds = save(dataset("YBR_FULL_422", 4, 6, 3, 8), "ybr422", stored)
    compare("YBR_FULL_422 as stored", path, reference(ds))

    frames = rng.integers(0, 256, (2, 3, 4, 3))
    path, ds = save(dataset("RGB", 3, 4, 3, 8, frames=2), "rgb_frames", frames)
    compare("RGB frame 2 of 2", path, reference(ds, 1), "--frame", "2")

    # Palette Color: 8-bit indices through 16-bit tables; 16-bit indices from
    # a first mapped value of 100 (inputs outside clamp); 8-bit entries two to
    # a word; a segmented table.
    table = rng.integers(0, 65536, (3, 256)).astype(np.uint16)
    path, ds = save(palette(8, 9, 8, [256, 0, 16], table), "palette8",
                    rng.integers(0, 256, (8, 9)))
    compare("PALETTE COLOR, 16-bit table", path, reference(ds))

    table = rng.integers(0, 65536, (3, 300)).astype(np.uint16)
    indices = rng.integers(100, 400, (5, 6))
    indices[0, :3] = [0, 99, 2000]  # below and above the table
    path, ds = save(palette(5, 6, 16, [300, 100, 16], table), "palette16", indices)
    compare("PALETTE COLOR, 16-bit indices from 100", path, reference(ds))

    table = rng.integers(0, 256, (3, 256)).astype(np.uint8)
    path, ds = save(palette(4, 4, 8, [256, 0, 8], table), "palette_bytes",
                    rng.integers(0, 256, (4, 4)))
    compare("PALETTE COLOR, 8-bit entries", path, reference(ds))

    segments = [[0, 2, 0, 1000, 1, 100, 65535, 2, 1, 0, 0, 1, 152, 0],
                [0, 1, 500, 1, 255, 40000],
                [0, 256] + list(range(0, 65536, 256))]
    path, ds = save(palette(4, 8, 8, [256, 0, 16], segments, segmented=True),
                    "palette_segmented", rng.integers(0, 256, (4, 8)))
    compare("PALETTE COLOR, segmented tables", path, reference(ds))

    # Hostile palettes: a clean refusal, never a read past the data.
    for name, words, descriptor, segmented in (
        ("palette data shorter than its descriptor", [1, 2, 3], [4096, 0, 16], False),
        ("segmented table pointing into itself", [0, 1, 9, 2, 1, 3, 0], [256, 0, 16], True),
    ):
        ds = palette(2, 2, 8, descriptor, [words] * 3, segmented)
        path, _ = save(ds, "hostile", np.zeros((2, 2)))
        r = render(path, os.path.join(WORK, "hostile.ppm"))
        check(r.returncode == 1 and "palette" in r.stderr, f"{name}: refused ({r.stderr.strip()})")

    # DCMTK's lossless encoders (when installed) of the planar RGB and the
    # YBR_FULL file: each decoder's layout, against the original's pixels.
    for planar in (0, 1):
        for stem in (f"rgb_planar{planar}", f"ybr_planar{planar}"):
            original = os.path.join(WORK, stem + ".dcm")
            want = reference(pydicom.dcmread(original))
            for tool, options in (("dcmcrle", []), ("dcmcjpls", []), ("dcmcjpeg", ["+el"])):
                if not shutil.which(tool):
                    print(f"--   {tool} is not installed: {stem} is not encoded with it")
                    continue
                encoded = os.path.join(WORK, f"{stem}_{tool}.dcm")
                subprocess.run([tool, *options, original, encoded], check=True)
                compare(f"{stem} through {tool}", encoded, want)

    # The geometry moves whole pixels; the bar stands beside the colours.
    path, ds = save(dataset("RGB", 5, 7, 3, 8), "rgb_geometry", rgb)
    want = reference(ds)
    compare("RGB flipped and turned", path, np.rot90(want[:, ::-1], -1), "--flip", "h",
            "--rotate", "90")
    out = os.path.join(WORK, "bar.ppm")
    r = render(path, out, "--bar", "stepped")
    got = read_ppm(out) if r.returncode == 0 else None
    check(got is not None and got.shape[1] > 7 and (got[:, :7] == want).all()
          and (got[:, -1, 0] == got[:, -1, 1]).all(), "RGB with the bar beside it")
    r = render(path, out, "--level", "40", "--width", "400")
    check(r.returncode == 1 and "colour image" in r.stderr, "a window option on a colour image "
          f"is refused ({r.stderr.strip()})")


# Files pydicom cannot decode here whose picture another file holds.
SAME_PICTURE = {"SC_rgb_gdcm_KY.dcm": "SC_rgb_rle.dcm"}  # JPEG 2000 of the RLE file's RGB


def pydicom_files():
    if not os.path.isdir(PYDICOM_FILES):
        print(f"pydicom's test files are not at '{PYDICOM_FILES}': only the generated files")
        return
    dcmj2pnm = shutil.which("dcmj2pnm")
    for name in sorted(os.listdir(PYDICOM_FILES)):
        path = os.path.join(PYDICOM_FILES, name)
        try:
            ds = pydicom.dcmread(path)
            pi = ds.PhotometricInterpretation
        except Exception:
            continue
        if ds.get("SamplesPerPixel", 1) == 1 and pi != "PALETTE COLOR":
            continue
        try:
            if name in SAME_PICTURE:
                other = pydicom.dcmread(os.path.join(PYDICOM_FILES, SAME_PICTURE[name]))
                want, source = reference(other), "pydicom's " + SAME_PICTURE[name]
            else:
                want, source = reference(ds), "pydicom"
        except Exception:
            if not dcmj2pnm or subprocess.run(
                    [dcmj2pnm, path, os.path.join(WORK, "dcmtk.ppm")],
                    capture_output=True).returncode != 0:
                print(f"--   {name}: neither pydicom (no decoder here) nor dcmj2pnm decodes it")
                continue
            want, source = read_ppm(os.path.join(WORK, "dcmtk.ppm")).astype(np.float64), "dcmj2pnm"
        compare(f"{name} ({pi}) against {source}", path, want)


WORK = tempfile.mkdtemp(prefix="quelix_colour_")
try:
    generated_files()
    pydicom_files()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
