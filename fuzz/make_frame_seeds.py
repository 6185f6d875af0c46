#!/usr/bin/python3
"""Writes the tool fuzzers' seeds of JPEG 2000 frames and of frames in
several fragments into fuzz/corpus/readers and fuzz/corpus/render.

The frames are small (16 x 16 to 32 x 32 samples, a few hundred bytes to a
few KB a file) so that the fuzzers mutate them quickly: JPEG 2000 of 8, 12
and 16 bits signed and unsigned, in tiles, with tiles missing, with three
or 24 components, announcing more resolution levels than it holds,
truncated, subsampled, with subsampled chroma, in a JP2 file,
High-Throughput; and files of three frames in two fragments each behind a
basic offset table, a wrong one, a short one, or an extended offset table. The codestreams come from
OpenJPEG's opj_compress (libopenjp2-tools) and OpenJPH's ojph_compress
(openjph-tools), the DICOM files from pydicom. Run it from anywhere:
  /usr/bin/python3 fuzz/make_frame_seeds.py
Every seed it writes starts with j2k_ or fragments_; the output is the
same on every run.
"""

import os
import struct
import subprocess
import tempfile

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.pixel_data_handlers.rle_handler import rle_encode_frame
from pydicom.uid import UID_dictionary

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
J2K_LOSSLESS = "1.2.840.10008.1.2.4.90"
HTJ2K_LOSSLESS = "1.2.840.10008.1.2.4.201"
RLE_LOSSLESS = "1.2.840.10008.1.2.5"
# pydicom 2.3 does not know the High-Throughput syntaxes; it writes any
# compressed one alike.
UID_dictionary.setdefault(HTJ2K_LOSSLESS, ("HTJ2K Lossless", "Transfer Syntax", "", "", ""))


def samples(width, height, bits, signed, seed=0, components=1):
    """A gradient with some noise, over the whole range of the bits."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    span = 1 << bits
    planes = []
    for c in range(components):
        v = ((x * 7 + y * 13 + c * 40) * span // (width * 7 + height * 13 + 80))
        v = (v + rng.integers(0, 3, size=v.shape)) % span
        planes.append(v - span // 2 if signed else v)
    return np.stack(planes).astype(np.int32)


def opj_compress(planes, bits, signed, options=(), jp2=False, subsampling=""):
    """The planes (components, height, width) as a J2K codestream or a JP2
    file from opj_compress, lossless unless the options say otherwise."""
    components, height, width = planes.shape
    with tempfile.TemporaryDirectory() as work:
        raw = os.path.join(work, "in.rawl")
        dtype = "<i2" if signed else "<u2"
        if bits <= 8:
            dtype = "i1" if signed else "u1"
        if subsampling:
            # Every component after the first at half the size, as raw
            # input for subsampled components holds them.
            planes = np.concatenate([planes[0].ravel()] +
                                    [p[::2, ::2].ravel() for p in planes[1:]])
        planes.astype(dtype).tofile(raw)
        out = os.path.join(work, "out.jp2" if jp2 else "out.j2k")
        fmt = f"{width},{height},{components},{bits},{'s' if signed else 'u'}{subsampling}"
        subprocess.run(["opj_compress", "-i", raw, "-F", fmt, "-o", out, *options],
                       check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def ojph_compress(plane, bits, options=()):
    """One unsigned plane as an HTJ2K codestream from ojph_compress."""
    height, width = plane.shape
    with tempfile.TemporaryDirectory() as work:
        raw = os.path.join(work, "in.yuv")
        plane.astype("<u2" if bits > 8 else "u1").tofile(raw)
        out = os.path.join(work, "out.j2c")
        subprocess.run(["ojph_compress", "-i", raw, "-o", out, "-reversible", "true",
                        "-dims", f"{{{width},{height}}}", "-num_comps", "1",
                        "-signed", "false", "-bit_depth", str(bits),
                        "-downsamp", "{1,1}", *options],
                       check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def segments(codestream):
    """The main header's end (the first SOT) and the tile-parts, as
    (start, end, tile index)."""
    at = 2
    while codestream[at:at + 2] != b"\xff\x90":
        at += 2 + struct.unpack(">H", codestream[at + 2:at + 4])[0]
    header_end, parts = at, []
    while codestream[at:at + 2] == b"\xff\x90":
        tile, length = struct.unpack(">HI", codestream[at + 4:at + 10])
        parts.append((at, at + length, tile))
        at += length
    return header_end, parts


def keep_tiles(codestream, tiles):
    """The codestream with the tile-parts of tiles (indices), in that order."""
    header_end, parts = segments(codestream)
    part = {tile: codestream[start:end] for start, end, tile in parts}
    return codestream[:header_end] + b"".join(part[t] for t in tiles) + b"\xff\xd9"


def claim_levels(codestream, levels):
    """The COD segment announcing levels decomposition levels (the data
    holds the ones encoded)."""
    at = codestream.index(b"\xff\x52")
    return codestream[:at + 9] + bytes([levels]) + codestream[at + 10:]


def announce_components(codestream, count):
    """The SIZ segment announcing count components like its last one
    (opj_compress takes at most 4 from raw input)."""
    at = codestream.index(b"\xff\x51")
    length, = struct.unpack(">H", codestream[at + 2:at + 4])
    have, = struct.unpack(">H", codestream[at + 38:at + 40])
    last = codestream[at + 2 + length - 3:at + 2 + length]
    siz = (struct.pack(">H", length + 3 * (count - have)) + codestream[at + 4:at + 38] +
           struct.pack(">H", count) + codestream[at + 40:at + 2 + length] +
           last * (count - have))
    return codestream[:at + 2] + siz + codestream[at + 2 + length:]


def dicom(frames, bits, signed, width, height, syntax=J2K_LOSSLESS, components=1,
          photometric=None, frames_announced=None, fragments=1, table="basic"):
    """A small DICOM file of the frames (bytes each) encapsulated in
    fragments per frame behind an offset table: "basic" (filled), "empty",
    "wrong" (every offset 2 bytes on), "short" (one entry too few) or
    "extended" (an empty basic table and the Extended Offset Table)."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.10.1.1"
    meta.TransferSyntaxUID = syntax
    meta.ImplementationClassUID = "1.2.826.0.1.3680043.10.1"
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = height, width
    ds.SamplesPerPixel = components
    ds.PhotometricInterpretation = photometric or ("RGB" if components == 3 else "MONOCHROME2")
    if components == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = 8 if bits <= 8 else 16
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    count = frames_announced or len(frames)
    if count > 1:
        ds.NumberOfFrames = count
    pixels = bytearray(encapsulate(frames, fragments_per_frame=fragments,
                                   has_bot=table != "extended"))
    if table in ("empty", "wrong", "short"):
        length = struct.unpack("<I", pixels[4:8])[0]
        offsets = list(struct.unpack(f"<{length // 4}I", pixels[8:8 + length]))
        if table == "wrong":
            offsets = [o + 2 if o else 0 for o in offsets]
        elif table == "short":
            offsets = offsets[:-1]
        elif table == "empty":
            offsets = []
        pixels[4:8 + length] = struct.pack(f"<I{len(offsets)}I", 4 * len(offsets), *offsets)
    if table == "extended":
        # Each frame's first item from the first item after the empty basic
        # table, and its length in bytes.
        offsets, lengths, at = [], [], 8
        for frame in frames:
            offsets.append(at - 8)
            lengths.append(len(frame) + len(frame) % 2)
            pieces = min(fragments, len(frame))
            at += sum(8 + len(p) + len(p) % 2 for p in np.array_split(
                np.frombuffer(frame, np.uint8), pieces))
        ds.ExtendedOffsetTable = struct.pack(f"<{len(offsets)}Q", *offsets)
        ds.ExtendedOffsetTableLengths = struct.pack(f"<{len(lengths)}Q", *lengths)
    ds.PixelData = bytes(pixels)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.is_little_endian, ds.is_implicit_VR = True, False
    with tempfile.NamedTemporaryFile(suffix=".dcm") as f:
        ds.save_as(f.name, write_like_original=False)
        return open(f.name, "rb").read()


def save(name, data, frame=1):
    """The seed for both fuzzers: fuzz_readers' first byte and fuzz_render's
    16 option bytes choose defaults and the frame (from 1)."""
    readers = bytes([frame - 1])
    render = bytearray(16)
    render[14] = frame - 1  # the second option byte taken, from the end
    suffix = "" if frame == 1 else f"_frame{frame}"
    for fuzzer, prefix in (("readers", readers), ("render", bytes(render))):
        with open(os.path.join(CORPUS, fuzzer, name + suffix), "wb") as f:
            f.write(prefix + data)


def single_frames():
    # 8, 12 and 16 bits, unsigned and signed, in one tile of three levels.
    for bits in (8, 12, 16):
        for signed in (False, True):
            planes = samples(16, 16, bits, signed, seed=bits)
            stream = opj_compress(planes, bits, signed, ["-n", "3"])
            save(f"j2k_{'s' if signed else 'u'}{bits}", dicom([stream], bits, signed, 16, 16))
    planes = samples(32, 32, 16, True, seed=1)
    tiled = opj_compress(planes, 16, True, ["-t", "16,16", "-n", "2"])
    save("j2k_tiles", dicom([tiled], 16, True, 32, 32))
    save("j2k_tiles_missing", dicom([keep_tiles(tiled, [0])], 16, True, 32, 32))
    # Tile 0 twice in place of tile 3: four tile-parts, three tiles.
    save("j2k_tile_twice", dicom([keep_tiles(tiled, [0, 1, 2, 0])], 16, True, 32, 32))
    # 256 tiles of one sample: OpenJPEG keeps some KB for each.
    tiny = opj_compress(samples(16, 16, 8, False, seed=2), 8, False, ["-t", "1,1", "-n", "1"])
    save("j2k_tiny_tiles", dicom([tiny], 8, False, 16, 16))
    one = opj_compress(samples(16, 16, 12, False, seed=3), 12, False, ["-n", "3"])
    save("j2k_levels_claimed", dicom([claim_levels(one, 31)], 12, False, 16, 16))
    save("j2k_levels_past_tile", dicom([claim_levels(one, 5)], 12, False, 16, 16))
    save("j2k_truncated", dicom([one[:len(one) // 2]], 12, False, 16, 16))
    save("j2k_truncated_header", dicom([one[:segments(one)[0] - 6]], 12, False, 16, 16))
    save("j2k_other_size", dicom([one], 12, False, 16, 24))
    save("j2k_jp2", dicom([opj_compress(samples(16, 16, 12, False, seed=3), 12, False,
                                        ["-n", "3"], jp2=True)], 12, False, 16, 16))
    save("j2k_subsampled", dicom([opj_compress(samples(16, 16, 8, False, seed=4), 8, False,
                                               ["-n", "2", "-s", "2,2"])], 8, False, 16, 16))
    rgb = samples(16, 16, 8, False, seed=5, components=3)
    save("j2k_rgb", dicom([opj_compress(rgb, 8, False, ["-n", "3", "-mct", "0"])], 8, False,
                          16, 16, components=3))
    save("j2k_rgb_rct", dicom([opj_compress(rgb, 8, False, ["-n", "3"])], 8, False, 16, 16,
                              components=3, photometric="YBR_RCT"))
    save("j2k_rgb_in_gray", dicom([opj_compress(rgb, 8, False, ["-n", "3"])], 8, False, 16, 16))
    # Chroma at half the size: components unlike each other.
    save("j2k_rgb_subsampled",
         dicom([opj_compress(rgb, 8, False, ["-n", "2", "-mct", "0"],
                             subsampling="@1x1:2x2:2x2")], 8, False, 16, 16, components=3))
    four = opj_compress(samples(8, 8, 8, False, seed=6, components=4), 8, False, ["-n", "2"])
    save("j2k_24_components", dicom([announce_components(four, 24)], 8, False, 8, 8))
    ht = ojph_compress(samples(32, 32, 12, False, seed=7)[0], 12,
                       ["-tile_size", "{16,16}", "-num_decomps", "2"])
    save("j2k_htj2k_tiles", dicom([ht], 12, False, 32, 32, syntax=HTJ2K_LOSSLESS))


def fragmented_frames():
    # Three frames, each in two fragments: the offset table says where
    # frames 2 and 3 start, else (JPEG 2000) their codestream markers do.
    j2k = [opj_compress(samples(16, 16, 12, True, seed=10 + i), 12, True, ["-n", "2"])
           for i in range(3)]
    rle = [rle_encode_frame(samples(16, 16, 16, True, seed=20 + i)[0].astype("<i2"))
           for i in range(3)]
    for table in ("basic", "wrong", "short", "extended"):
        for kind, frames, syntax in (("j2k", j2k, J2K_LOSSLESS), ("rle", rle, RLE_LOSSLESS)):
            data = dicom(frames, 12 if kind == "j2k" else 16, True, 16, 16, syntax=syntax,
                         fragments=2, table=table)
            for frame in (1, 2, 3):
                save(f"fragments_{kind}_{table}", data, frame)
    # Four frames announced, three present.
    save("fragments_j2k_frame_missing",
         dicom(j2k, 12, True, 16, 16, frames_announced=4, fragments=2), 4)


if __name__ == "__main__":
    single_frames()
    fragmented_frames()
