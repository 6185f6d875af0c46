// The frames of a DICOM image, decoded one at a time: only the file's
// attributes and one frame are in memory, whatever the number of frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dicom_attributes.h"
#include "frame_samples.h"

class DcmDataset;
class DcmPixelData;
class DcmPixelSequence;
class DcmFileCache;

namespace quelix {

class FrameDecoder {
  public:
    FrameDecoder(DcmDataset &ds, const DicomAttributes &a);
    ~FrameDecoder();

    // The stored values of frame index (from 0), row after row.
    FrameSamples Decode(int32_t index);

  private:
    FrameSamples DecodeJpeg2000Frame(int32_t index);
    FrameSamples DecodeBits(int32_t index);
    void DecodeCompressed(int32_t index, std::vector<uint8_t> &buffer);
    FrameSamples ValuesOf(const std::vector<uint8_t> &buffer) const;
    std::vector<uint8_t> FragmentsOf(int32_t index);
    void Release();
    DcmPixelSequence *Fragments();
    void RefuseTemMarkers();

    DcmDataset &ds_;
    const DicomAttributes &a_;
    DcmPixelData *pixels_ = nullptr;
    std::unique_ptr<DcmFileCache> cache_;
    uint32_t next_fragment_ = 0;  // first fragment of frame next_index_, 0: unknown
    int32_t next_index_ = 0;
    bool rle_ = false;                     // each frame decoded from its joined fragments
    bool jpeg_markers_unchecked_ = false;  // a DCMTK JPEG file's markers, checked once
};

}  // namespace quelix
