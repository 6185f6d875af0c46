// How the frames of a grayscale image are displayed: the VOI chosen from the
// image's display attributes and what the user asked for, and for each
// frame's stored values the samples (and table) that the renderer converts.
// With the library's window (the user's, the file's when the library's ramp
// is its definition, or the full range) the samples are the modality values;
// with a table built from the file's VOI they are the stored values that
// index it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "diagnostics.h"
#include "display_attributes.h"
#include "grayscale_pipeline.h"
#include "stored_frame.h"
#include "types.h"

namespace quelix {

class FrameDisplay {
  public:
    explicit FrameDisplay(VoiRequest request) : request_(std::move(request)) {}

    // The attributes of the frames that follow: the image's, or a frame's
    // own where frames carry their own rescale or windows. Chooses the VOI
    // (quelix::Error for an index the attributes do not have).
    void SetAttributes(DicomAttributes attributes, Diagnostics &diagnostics);
    const DicomAttributes &attributes() const { return attributes_; }

    // The image of one frame's stored values (columns x rows, row after row).
    Image Display(const StoredFrame &stored, Diagnostics &diagnostics);
    Image Display(std::span<const int32_t> stored, Diagnostics &diagnostics) {
        return Display(StoredFrame(stored), diagnostics);
    }
    // The image of a 32-bit or floating-point frame's stored values.
    Image DisplayWide(std::vector<double> stored) const;

  private:
    void ModalitySamples(Image &image, const StoredFrame &stored, Diagnostics &diagnostics) const;
    void UseFullRange(const StoredFrame &stored);
    Image WithTable(Image image, const StoredFrame &stored);

    VoiRequest request_;
    DicomAttributes attributes_;
    VoiChoice choice_;
    std::optional<FileWindow> library_window_;
    FileWindow label_{0, 0};
    std::shared_ptr<const std::vector<uint8_t>> table_;
    std::shared_ptr<const std::vector<uint8_t>> presentation_;  // PresentationBytes
    // The same at 16 bits, when the request is wide.
    std::shared_ptr<const std::vector<uint16_t>> wide_table_, wide_presentation_;
};

}  // namespace quelix
