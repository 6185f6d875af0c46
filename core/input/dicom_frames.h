// The frames of a DICOM image, decoded one at a time: only the file's
// attributes and one frame are in memory, whatever the number of frames.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dicom_attributes.h"
#include "frame_samples.h"
#include "parsed_dicom.h"

namespace quelix {

// A native frame's bytes where they lie in the parsed file, and the order
// of their words.
struct NativeFrame {
    std::span<const uint8_t> bytes;
    std::endian order = std::endian::little;
};

// The stored values of a native frame's bytes.
FrameSamples SamplesOf(const DicomAttributes &a, const NativeFrame &frame);

class FrameDecoder {
  public:
    // file and a must outlive the decoder.
    FrameDecoder(const ParsedDicom &file, const DicomAttributes &a);

    // The stored values of frame index (from 0), row after row.
    FrameSamples Decode(int32_t index) const;
    // The checks of the file's fragments made once, before the first frame
    // is decoded; Decode may then run on several threads at once.
    void CheckOnce();
    // Where frame index lies, when it is a native frame of whole bytes
    // whose values SamplesOf can make on any thread; nullopt otherwise.
    // quelix::Error when the pixel data is too short for it.
    std::optional<NativeFrame> Locate(int32_t index) const;

  private:
    FrameSamples DecodeBits(int32_t index) const;
    std::span<const uint8_t> PixelBytes(std::endian &order) const;
    FrameSamples DecodeJpeg2000Frame(int32_t index) const;
    FrameSamples DecodeCompressed(int32_t index) const;
    std::span<const std::span<const uint8_t>> FragmentsOf(int32_t index) const;
    void RefuseTemMarkers() const;

    const ParsedDicom &file_;
    const DicomAttributes &a_;
    const LocatedPixels *pixels_ = nullptr;
    std::vector<std::span<const uint8_t>> items_;  // encapsulated: the offset table, the fragments
    std::vector<uint8_t> extended_offsets_;        // the Extended Offset Table, if any
    bool rle_ = false;                             // each frame decoded from its joined fragments
    bool jpeg_markers_unchecked_ = false;          // a DCMTK JPEG file's markers, checked once
};

}  // namespace quelix
