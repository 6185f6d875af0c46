"""render and info: DICOM, PGM and raw files through the display core, as
the quelix tool shows them."""

from __future__ import annotations

import json
import os
import warnings
from typing import Any, Optional, Union

import numpy as np

from . import _quelixman

__all__ = ["render", "info", "RenderWarning"]


class RenderWarning(UserWarning):
    """A value of the file that could not be read or applied, and what was
    used instead (the quelix tool's warning)."""


def _dataset_bytes(dataset: Any) -> bytes:
    """A pydicom Dataset as the bytes of an Explicit VR Little Endian file
    whose pixel data are pydicom's decoded ``pixel_array``: every transfer
    syntax that pydicom decodes is shown, through the same checks and rules
    as a file. The caller's Dataset is not changed."""
    import pydicom
    from pydicom.dataelem import DataElement
    from pydicom.filebase import DicomBytesIO
    from pydicom.uid import ExplicitVRLittleEndian

    # New datasets holding the caller's elements (Dataset(dataset) would
    # share its dictionary): whatever changes is a new element.
    copy = pydicom.Dataset()
    copy.update(dataset)
    meta = pydicom.dataset.FileMetaDataset()
    meta.update(getattr(dataset, "file_meta", pydicom.Dataset()))
    if "PixelData" in dataset:
        try:
            pixels = dataset.pixel_array
        except Exception as error:  # pydicom raises several kinds
            raise _quelixman.RefusedError(
                f"pydicom cannot decode the pixel data: {error}") from error
        little = pixels.astype(pixels.dtype.newbyteorder("<"), copy=False)
        vr = "OB" if pixels.dtype.itemsize == 1 else "OW"
        copy[0x7FE00010] = DataElement(0x7FE00010, vr, little.tobytes())
        if dataset.get("BitsAllocated") == 1:  # unpacked by pydicom: one byte a pixel
            copy[0x00280100] = DataElement(0x00280100, "US", 8)
        # pydicom hands colour back pixel by pixel, YBR_FULL_422 expanded.
        if copy.get("SamplesPerPixel", 1) > 1:
            copy.PlanarConfiguration = 0
            if copy.get("PhotometricInterpretation") == "YBR_FULL_422":
                copy.PhotometricInterpretation = "YBR_FULL"
    meta[0x00020010] = DataElement(0x00020010, "UI", ExplicitVRLittleEndian)
    for meta_tag, tag in ((0x00020002, 0x00080016), (0x00020003, 0x00080018)):
        if meta_tag not in meta and tag in copy:
            meta[meta_tag] = DataElement(meta_tag, "UI", copy[tag].value)
    copy.file_meta = meta
    copy.is_little_endian = True
    copy.is_implicit_VR = False
    buffer = DicomBytesIO()
    pydicom.dcmwrite(buffer, copy, write_like_original=False)
    return buffer.getvalue()


def _source(source: Any) -> tuple[Union[str, bytes], str]:
    """(what the core reads, the name its messages use)."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return path, path
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source) if isinstance(source, memoryview) else source, "<bytes>"
    if type(source).__name__ in ("Dataset", "FileDataset") and hasattr(source, "pixel_array"):
        return _dataset_bytes(source), "<Dataset>"
    raise TypeError(
        "source must be a path, the file's bytes or a pydicom Dataset, "
        f"not {type(source).__name__}"
    )


def _warn(texts: list, stacklevel: int = 3) -> None:
    for text in texts:
        warnings.warn(text, RenderWarning, stacklevel=stacklevel)


def render(
    source: Any,
    *,
    frame: Union[int, str, None] = None,
    window: Optional[int] = None,
    voi_lut: Optional[int] = None,
    level: Union[int, float, None] = None,
    width: Union[int, float, None] = None,
    function: Optional[str] = None,
    auto: Union[str, tuple, None] = None,
    bits: Optional[int] = None,
    strict: bool = False,
    overlays: bool = True,
) -> np.ndarray:
    """The displayed grays of a DICOM (or 16-bit PGM) image, exactly the
    bytes that ``quelix render`` writes (without bar or window text), the
    file's overlay planes drawn in white; a colour image gives its RGB,
    (rows, columns, 3).

    source: a path, the file's bytes, or a pydicom Dataset (its attributes
    and its decoded ``pixel_array``).
    frame: the frame from 1 (default 1), or "all": then the result is
    (frames, rows, columns), otherwise (rows, columns).
    window / voi_lut: the file's N-th stored window or VOI LUT (from 1);
    default the file's first usable one, else its full range.
    level, width: a window of one's own, in modality units (the library's
    ramp, whole numbers), which replaces the file's VOI; its Presentation LUT
    still applies.
    function: "linear", "linear-exact" or "sigmoid": level and width by that
    DICOM VOI LUT Function instead, fractions allowed (quelix --function).
    auto: "minmax" or ("percentile", low, high): a window found in the
    image's non-padding samples, low black and high white (quelix --auto).
    bits: 12 or 16 forces the library's 12- or 16-bit conversion.
    strict: a warning refuses the file instead.
    overlays: False hides the file's overlay planes (quelix --no-overlays).

    Warnings are issued as RenderWarning. Raises RefusedError with the
    tool's message for a file that cannot be shown, ValueError for a window
    the library rejects or options that exclude each other, TypeError for
    options of the wrong type.
    """
    data, name = _source(source)
    options = dict(frame=frame, window=window, voi_lut=voi_lut, level=level, width=width,
                   function=function, auto=auto, bits=bits, strict=strict, overlays=overlays)
    grays, texts = _quelixman._render(data, name, options)
    _warn(texts)
    return grays


def info(source: Any) -> dict:
    """What a DICOM file holds and how quelix shows it: the object of
    ``quelix info --json`` (size, samples, modality, windows, VOI LUTs,
    Presentation LUT, transfer syntax, the VOI shown by default, warnings).
    Raises RefusedError with the tool's message when it cannot be read."""
    data, name = _source(source)
    return json.loads(_quelixman._info(data, name))
