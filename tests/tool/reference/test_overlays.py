"""Overlay planes drawn in white over the windowed picture: planes in their
own Overlay Data (unpacked for the reference by pydicom's overlay_array)
and in the pixel data's unused high bits, multi-frame planes by Image Frame
Origin, origins off the image clipped, the picture's geometry followed;
planes that cannot be drawn are warned about and left out."""

import numpy as np
import pytest
from pydicom import dcmread
from pydicom.pixel_data_handlers.numpy_handler import pack_bits

from dicom_reference import (FUNCTIONS, new_dataset, read_pgm, render, rounded, run_quelix,
                             save)

ROWS, COLUMNS, FRAMES = 12, 20, 3
rng = np.random.default_rng(6)
STORED = rng.integers(0, 4096, (FRAMES, ROWS, COLUMNS))  # 12 bits stored in 16


def image(path, frames=FRAMES, overlays=(), embedded=None, photometric="MONOCHROME2"):
    """overlays: (group, bits frames x rows x columns, origin, first frame);
    embedded: (group, bit, bits frames x ROWS x COLUMNS) in the pixel cells."""
    ds = new_dataset(ROWS, COLUMNS, photometric)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.WindowCenter, ds.WindowWidth = 2048, 4096
    if frames > 1:
        ds.NumberOfFrames = frames
    cells = STORED[:frames].astype(np.uint16)
    if embedded is not None:
        group, bit, bits = embedded
        cells = cells | (bits[:frames].astype(np.uint16) << bit)
        ds.add_new(group << 16 | 0x0010, "US", ROWS)
        ds.add_new(group << 16 | 0x0011, "US", COLUMNS)
        ds.add_new(group << 16 | 0x0040, "CS", "G")
        ds.add_new(group << 16 | 0x0050, "SS", [1, 1])
        ds.add_new(group << 16 | 0x0100, "US", 16)
        ds.add_new(group << 16 | 0x0102, "US", bit)
    ds.PixelData = cells.astype("<u2").tobytes()
    for group, bits, origin, first in overlays:
        ds.add_new(group << 16 | 0x0010, "US", bits.shape[1])
        ds.add_new(group << 16 | 0x0011, "US", bits.shape[2])
        ds.add_new(group << 16 | 0x0040, "CS", "G")
        ds.add_new(group << 16 | 0x0050, "SS", list(origin))
        ds.add_new(group << 16 | 0x0100, "US", 1)
        ds.add_new(group << 16 | 0x0102, "US", 0)
        ds.add_new(group << 16 | 0x0015, "IS", len(bits))
        ds.add_new(group << 16 | 0x0051, "US", first)
        ds.add_new(group << 16 | 0x1500, "LO", "LABEL")
        ds.add_new(group << 16 | 0x0022, "LO", "a description")
        ds.add_new(group << 16 | 0x3000, "OW", pack_bits(bits.ravel()))
    return save(ds, path)


def windowed(frame):
    return rounded(FUNCTIONS["LINEAR"](STORED[frame - 1].astype(float), 2048, 4096))


def drawn(picture, mask):
    return np.where(mask, 255, picture)


def placed(bits, origin):
    """A plane's frame on the image: pixel (r, c) at (row - 1 + r, column - 1 + c), clipped."""
    mask = np.zeros((ROWS, COLUMNS), bool)
    for r, c in zip(*np.nonzero(bits)):
        y, x = origin[0] - 1 + r, origin[1] - 1 + c
        if 0 <= y < ROWS and 0 <= x < COLUMNS:
            mask[y, x] = True
    return mask


PLANE = rng.integers(0, 2, (2, 8, 10))
WHOLE = rng.integers(0, 2, (1, ROWS, COLUMNS))


@pytest.mark.parametrize("origin", [(1, 1), (3, 5), (-2, 15), (10, -6), (40, 40)])
def test_a_plane_at_its_origin_clipped_to_the_image(tmp_path, origin):
    source = image(tmp_path / "o.dcm", frames=1, overlays=[(0x6000, PLANE[:1], origin, 1)])
    bits = dcmread(source).overlay_array(0x6000)  # pydicom's own unpacking
    picture = render(tmp_path, source)
    assert (bits == PLANE[0]).all()
    assert (picture == drawn(windowed(1), placed(bits, origin))).all()


@pytest.mark.parametrize("frame,plane_frame", [(1, None), (2, 0), (3, 1)])
def test_multi_frame_planes_start_at_image_frame_origin(tmp_path, frame, plane_frame):
    source = image(tmp_path / "m.dcm", overlays=[(0x6002, PLANE, (2, 3), 2)])
    picture = render(tmp_path, source, "--frame", frame)
    mask = np.zeros((ROWS, COLUMNS), bool) if plane_frame is None else placed(
        PLANE[plane_frame], (2, 3))
    assert (picture == drawn(windowed(frame), mask)).all()


def test_frames_rendered_in_parallel_carry_their_planes(tmp_path):
    source = image(tmp_path / "m.dcm", overlays=[(0x6002, PLANE, (2, 3), 2)])
    run_quelix("render", source, "-o", f"{tmp_path}/frames/", "--frame", "all", "-j", 3,
               "--type", "pgm")
    masks = [np.zeros((ROWS, COLUMNS), bool), placed(PLANE[0], (2, 3)), placed(PLANE[1], (2, 3))]
    for frame, mask in enumerate(masks, 1):
        picture = read_pgm(tmp_path / "frames" / f"m_{frame}.pgm")
        assert (picture == drawn(windowed(frame), mask)).all(), frame


def test_planes_in_the_pixel_datas_high_bits(tmp_path):
    bits = rng.integers(0, 2, (FRAMES, ROWS, COLUMNS))
    source = image(tmp_path / "e.dcm", embedded=(0x6000, 14, bits))
    for frame in (1, 3):
        picture = render(tmp_path, source, "--frame", frame, name=f"f{frame}")
        assert (picture == drawn(windowed(frame), bits[frame - 1] == 1)).all()


def test_two_planes_white_under_monochrome1_and_hidden_on_request(tmp_path):
    planes = [(0x6000, WHOLE, (1, 1), 1), (0x601E, PLANE[:1], (4, 4), 1)]
    source = image(tmp_path / "two.dcm", frames=1, overlays=planes, photometric="MONOCHROME1")
    mask = (WHOLE[0] == 1) | placed(PLANE[0], (4, 4))
    picture = render(tmp_path, source)
    assert (picture == drawn(255 - windowed(1), mask)).all()
    assert (render(tmp_path, source, "--no-overlays", name="plain") == 255 - windowed(1)).all()


@pytest.mark.parametrize("options,turn", [
    (["--flip", "h"], lambda a: a[:, ::-1]),
    (["--rotate", "90"], lambda a: np.rot90(a, -1)),
    (["--crop", "2,3,9,7"], lambda a: a[3:10, 2:11]),
])
def test_planes_follow_the_crop_and_geometry(tmp_path, options, turn):
    source = image(tmp_path / "g.dcm", frames=1, overlays=[(0x6000, PLANE[:1], (2, 2), 1)])
    expected = turn(drawn(windowed(1), placed(PLANE[0], (2, 2))))
    assert (render(tmp_path, source, *options) == expected).all()


def test_sixteen_bit_pictures_draw_them_at_65535(tmp_path):
    source = image(tmp_path / "w.dcm", frames=1, overlays=[(0x6000, WHOLE, (1, 1), 1)])
    picture = render(tmp_path, source, "--bits", "16", suffix=".png")
    wide = rounded(FUNCTIONS["LINEAR"](STORED[0].astype(float), 2048, 4096, 65535.0), 65535)
    assert (picture == np.where(WHOLE[0] == 1, 65535, wide)).all()


def test_wide_images_carry_planes_too(tmp_path):
    ds = dcmread(image(tmp_path / "i.dcm", frames=1, overlays=[(0x6000, WHOLE, (1, 1), 1)]))
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 32, 32, 31
    ds.PixelData = STORED[0].astype("<u4").tobytes()
    source = save(ds, tmp_path / "i32.dcm")
    assert (render(tmp_path, source) == drawn(windowed(1), WHOLE[0] == 1)).all()


def test_colour_pictures_carry_planes_too(tmp_path):
    ds = new_dataset(ROWS, COLUMNS, "RGB")
    ds.SamplesPerPixel, ds.PlanarConfiguration = 3, 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    rgb = rng.integers(0, 256, (ROWS, COLUMNS, 3), dtype=np.uint8)
    ds.PixelData = rgb.tobytes()
    plain = save(ds, tmp_path / "rgb.dcm")
    with_plane = image(tmp_path / "plane.dcm", frames=1, overlays=[(0x6000, WHOLE, (1, 1), 1)])
    for element in dcmread(with_plane).group_dataset(0x6000):
        ds.add(element)
    source = save(ds, tmp_path / "rgb_plane.dcm")
    assert (render(tmp_path, plain, "--type", "pnm", name="plain", suffix=".ppm") == rgb).all()
    picture = render(tmp_path, source, "--type", "pnm", suffix=".ppm")
    assert (picture == np.where((WHOLE[0] == 1)[..., np.newaxis], 255, rgb)).all()


HOSTILE = {
    "short_data": (lambda ds: setattr(ds[0x60003000], "value", b"\xff" * 4),
                   "overlay 6000 cannot be drawn: its Overlay Data holds 4 bytes, 2 frames of "
                   "8 x 10 need 20"),
    "no_rows": (lambda ds: setattr(ds[0x60000010], "value", 0),
                "overlay 6000 cannot be drawn: its Overlay Rows or Columns are missing or 0"),
    "frame_count": (lambda ds: setattr(ds[0x60000015], "value", "-3"),
                    "its Number of Frames in Overlay '-3' is not a frame count"),
    "bit_in_stored": (lambda ds: (ds.__delitem__(0x60003000),
                                  setattr(ds[0x60000100], "value", 16),
                                  setattr(ds[0x60000102], "value", 5)),
                      "its Overlay Bit Position 5 is not an unused bit of the 16-bit pixel cells"),
}


@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_unusable_planes_are_warned_about_and_not_drawn(tmp_path, name):
    change, message = HOSTILE[name]
    ds = dcmread(image(tmp_path / "h.dcm", frames=1, overlays=[(0x6000, PLANE, (1, 1), 1)]))
    change(ds)
    source = save(ds, tmp_path / f"{name}.dcm")
    done = run_quelix("render", source, "-o", tmp_path / "h.pgm")
    assert message in done.stderr, done.stderr
    assert (render(tmp_path, source) == windowed(1)).all()
    strict = run_quelix("render", source, "-o", tmp_path / "s.pgm", "--strict", expect_ok=False)
    assert strict.returncode == 1 and "(refused: --strict)" in strict.stderr


def test_info_lists_the_planes(tmp_path):
    source = image(tmp_path / "i.dcm", overlays=[(0x6002, PLANE, (-2, 15), 2)])
    out = run_quelix("info", source).stdout
    assert ('6002: 8 x 10 at row -2, column 15, graphics, 2 frames (from frame 2), in Overlay '
            'Data "LABEL" "a description"') in out, out
    assert "decoder: none (uncompressed, read in place)" in out
    assert "pixel padding: none" in out
