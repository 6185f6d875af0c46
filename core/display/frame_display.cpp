#include "frame_display.h"

#include <algorithm>
#include <cmath>

#include "quelixman.h"
#include "wide_samples.h"

namespace quelix {

void FrameDisplay::SetAttributes(DicomAttributes attributes, Diagnostics &diagnostics) {
    attributes_ = std::move(attributes);
    choice_ = ChooseVoi(attributes_, request_, diagnostics);
    library_window_.reset();
    label_ = FileWindow{0, 0};
    table_.reset();
    presentation_.reset();
    wide_table_.reset();
    wide_presentation_.reset();
    if (attributes_.AppliesPresentationLut()) {
        presentation_ = std::make_shared<const std::vector<uint8_t>>(
            PresentationBytes(*attributes_.presentation_lut));
        if (request_.wide)
            wide_presentation_ = std::make_shared<const std::vector<uint16_t>>(
                WidePresentation(*attributes_.presentation_lut));
    }
    if (choice_.kind == VoiChoice::Kind::None) return;
    library_window_ = LibraryWindowOf(attributes_, choice_);
    label_ = LabelOf(attributes_, choice_);
}

Image FrameDisplay::Display(std::span<const int32_t> stored, Diagnostics &diagnostics) {
    Image image = EmptyImageOf(attributes_);
    if (attributes_.AppliesPresentationLut()) {
        if (request_.own_window) {
            // The user's window replaces the VOI only: the renderer puts it
            // through the file's Presentation LUT.
            ModalitySamples(image, stored, diagnostics);
            image.presentation = presentation_;
            image.wide_presentation = wide_presentation_;
            return image;
        }
        if (choice_.kind == VoiChoice::Kind::None || choice_.kind == VoiChoice::Kind::Range)
            UseFullRange(stored);
    }
    if (choice_.kind != VoiChoice::Kind::None && !library_window_)
        return WithTable(std::move(image), stored);
    ModalitySamples(image, stored, diagnostics);
    if (library_window_) {
        const FileWindow shifted{Saturated32(int64_t(library_window_->level) - image.shift),
                                 library_window_->width};
        if (!CheckSingleWlVal16(shifted.width, shifted.level))
            return WithTable(std::move(image), stored);
        image.file_window = shifted;
        image.label = label_;
    }
    return image;
}

Image FrameDisplay::DisplayWide(std::vector<double> stored) const {
    return WideImage(attributes_, choice_, request_.own_window, std::move(stored));
}

// Samples = rounded modality values, moved into 16 bits when their span
// allows; padding marked.
void FrameDisplay::ModalitySamples(Image &image, std::span<const int32_t> stored,
                                   Diagnostics &diagnostics) const {
    // Beyond 2^53 a double holds no more integers; any rescale that
    // large is clamped below anyway.
    static constexpr double kLimit = 9007199254740992.0;
    const auto value = [this](int32_t s) {
        const double m = std::floor(ModalityValue(attributes_, s) + 0.5);
        return static_cast<int64_t>(std::clamp(m, -kLimit, kLimit));
    };
    // The range first, then the samples, rather than a frame of 64-bit
    // values in between (8 bytes a pixel more at the peak). A rescale is
    // monotonic (rounding and clamping too): its range is that of the
    // stored values' ends; a Modality LUT's is found value by value.
    int64_t low = INT64_MAX, high = INT64_MIN;
    if (!attributes_.modality_lut && !stored.empty()) {
        const auto [lowest, highest] = std::minmax_element(stored.begin(), stored.end());
        low = std::min(value(*lowest), value(*highest));
        high = std::max(value(*lowest), value(*highest));
    } else {
        for (const int32_t s : stored) {
            const int64_t v = value(s);
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if ((low < -32768 || high > 32767) && high - low <= 65535 &&
        Saturated32(low + 32768) == low + 32768)
        image.shift = int32_t(low + 32768);
    image.samples.resize(stored.size());
    uint64_t clamped = 0;
    for (size_t i = 0; i < stored.size(); ++i)
        image.samples[i] = ClampToSample(double(value(stored[i]) - image.shift), clamped);
    if (clamped > 0)
        diagnostics.Warn(std::to_string(clamped) +
                         " modality values lie beyond the 65536 values that 16 bits hold "
                         "and were clamped");
    MarkPadding(image, stored);
}

// 1 where a stored value is padding; left empty when none is.
void FrameDisplay::MarkPadding(Image &image, std::span<const int32_t> stored) const {
    image.padding.clear();
    const auto &padding = attributes_.padding;
    if (!padding) return;
    image.padding.assign(stored.size(), 0);
    bool any = false;
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] >= padding->first && stored[i] <= padding->second)
            image.padding[i] = 1, any = true;
    if (!any) image.padding.clear();
}

// With a Presentation LUT and no VOI, the image's full range is the VOI:
// the frame's range, its table rebuilt when that changes.
void FrameDisplay::UseFullRange(std::span<const int32_t> stored) {
    const VoiChoice range = FullRangeOf(attributes_, stored);
    if (choice_.kind == VoiChoice::Kind::Range && range.low == choice_.low &&
        range.high == choice_.high)
        return;
    choice_ = range;
    table_.reset();
    wide_table_.reset();
    label_ = LabelOf(attributes_, choice_);
}

Image FrameDisplay::WithTable(Image image, std::span<const int32_t> stored) {
    const int32_t shift = StoredShift(attributes_);
    if (!table_)
        table_ =
            std::make_shared<const std::vector<uint8_t>>(BuildTable(attributes_, choice_, shift));
    image.samples.resize(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        image.samples[i] = static_cast<int16_t>(stored[i] - shift);
    MarkPadding(image, stored);
    image.file_window.reset();
    image.shift = 0;
    image.table = table_;
    if (request_.wide && !wide_table_)
        wide_table_ = std::make_shared<const std::vector<uint16_t>>(
            BuildWideTable(attributes_, choice_, shift));
    image.wide_table = wide_table_;
    image.label = label_;
    return image;
}

}  // namespace quelix
