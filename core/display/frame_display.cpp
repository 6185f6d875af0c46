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

Image FrameDisplay::Display(const StoredFrame &stored, Diagnostics &diagnostics) {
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

namespace {

// What a stored value becomes in the image.
struct SampleEntry {
    int16_t sample;
    uint8_t clamped;  // 1 when the sample was clamped to 16 bits
    uint8_t padding;  // 1 when the stored value is padding
};

// A table of the entries of the stored values first .. first + size - 1.
struct SampleTable {
    int32_t first = 0;
    std::vector<SampleEntry> entries;
};

// The entries of the frame's stored values (at most 65536 of them for
// samples of up to 16 bits), sample(s) for each, padding marked.
template <class Sample>
SampleTable TableOf(const DicomAttributes &a, std::pair<int32_t, int32_t> range, Sample sample) {
    SampleTable table{range.first,
                      std::vector<SampleEntry>(size_t(range.second - range.first) + 1)};
    for (size_t k = 0; k < table.entries.size(); ++k) {
        const int32_t s = range.first + int32_t(k);
        uint64_t clamped = 0;
        table.entries[k].sample = sample(s, clamped);
        table.entries[k].clamped = clamped > 0;
        table.entries[k].padding = a.padding && s >= a.padding->first && s <= a.padding->second;
    }
    return table;
}

// The entry of stored value s in a table of last + 1 entries from first.
// The frame is read again after its range was taken, and the memory it lies
// in may be shared with a worker: a value outside the range takes the last
// entry rather than one beyond the table.
inline size_t EntryOf(int32_t s, int32_t first, uint32_t last) {
    return std::min(uint32_t(s) - uint32_t(first), last);
}

// The image's samples from the table, and its padding mask when the file
// marks padding (left empty when none is); returns the count of clamped
// samples.
uint64_t ApplyTable(const SampleTable &table, const StoredFrame &stored, bool marks_padding,
                    Image &image) {
    image.samples.resize(stored.size());
    image.padding.clear();
    uint64_t clamped = 0;
    const SampleEntry *entries = table.entries.data();
    const int32_t first = table.first;
    const auto last = uint32_t(table.entries.size() - 1);
    int16_t *samples = image.samples.data();
    if (!marks_padding) {
        stored.ForEach([&](size_t i, int32_t s) {
            const SampleEntry &e = entries[EntryOf(s, first, last)];
            samples[i] = e.sample;
            clamped += e.clamped;
        });
        return clamped;
    }
    image.padding.assign(stored.size(), 0);
    uint8_t *padding = image.padding.data();
    uint8_t any = 0;
    stored.ForEach([&](size_t i, int32_t s) {
        const SampleEntry &e = entries[EntryOf(s, first, last)];
        samples[i] = e.sample;
        clamped += e.clamped;
        padding[i] = e.padding;
        any |= e.padding;
    });
    if (!any) image.padding.clear();
    return clamped;
}

// The frame's range within what its stored bits hold: values from memory
// that changed under the display cannot make a table of more than 65536
// entries.
std::pair<int32_t, int32_t> StoredRangeOf(const DicomAttributes &a, const StoredFrame &stored) {
    const auto [low, high] = stored.MinMax();
    if (low > high) return {low, high};
    const auto within = [&a](int32_t v) {
        return int32_t(std::clamp<int64_t>(v, a.StoredLow(), a.StoredHigh()));
    };
    return {within(low), within(high)};
}

}  // namespace

// Samples = rounded modality values, moved into 16 bits when their span
// allows; padding marked. Stored values of up to 16 bits take at most
// 65536 values: each is converted once, into a table the frame is read
// through.
void FrameDisplay::ModalitySamples(Image &image, const StoredFrame &stored,
                                   Diagnostics &diagnostics) const {
    // Beyond 2^53 a double holds no more integers; any rescale that
    // large is clamped below anyway.
    static constexpr double kLimit = 9007199254740992.0;
    const auto value = [this](int32_t s) {
        const double m = std::floor(ModalityValue(attributes_, s) + 0.5);
        return static_cast<int64_t>(std::clamp(m, -kLimit, kLimit));
    };
    const std::pair<int32_t, int32_t> range = StoredRangeOf(attributes_, stored);
    if (range.first > range.second) {  // no samples
        image.samples.clear();
        image.padding.clear();
        return;
    }
    // The values' range: a rescale is monotonic (rounding and clamping
    // too), so that of the stored values' ends; a Modality LUT's is that
    // of the values the frame holds.
    int64_t low = std::min(value(range.first), value(range.second));
    int64_t high = std::max(value(range.first), value(range.second));
    if (attributes_.modality_lut) {
        std::vector<uint8_t> held(size_t(range.second - range.first) + 1, 0);
        const auto last = uint32_t(held.size() - 1);
        stored.ForEach(
            [&held, &range, last](size_t, int32_t s) { held[EntryOf(s, range.first, last)] = 1; });
        low = INT64_MAX, high = INT64_MIN;
        for (size_t k = 0; k < held.size(); ++k) {
            if (!held[k]) continue;
            const int64_t v = value(range.first + int32_t(k));
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if ((low < -32768 || high > 32767) && high - low <= 65535 &&
        Saturated32(low + 32768) == low + 32768)
        image.shift = int32_t(low + 32768);
    const int32_t shift = image.shift;
    const SampleTable table =
        TableOf(attributes_, range, [&value, shift](int32_t s, uint64_t &clamped) {
            return ClampToSample(double(value(s) - shift), clamped);
        });
    const uint64_t clamped = ApplyTable(table, stored, attributes_.padding.has_value(), image);
    if (clamped > 0)
        diagnostics.Warn(std::to_string(clamped) +
                         " modality values lie beyond the 65536 values that 16 bits hold "
                         "and were clamped");
}

// With a Presentation LUT and no VOI, the image's full range is the VOI:
// the frame's range, its table rebuilt when that changes.
void FrameDisplay::UseFullRange(const StoredFrame &stored) {
    const VoiChoice range = FullRangeOf(attributes_, stored);
    if (choice_.kind == VoiChoice::Kind::Range && range.low == choice_.low &&
        range.high == choice_.high)
        return;
    choice_ = range;
    table_.reset();
    wide_table_.reset();
    label_ = LabelOf(attributes_, choice_);
}

Image FrameDisplay::WithTable(Image image, const StoredFrame &stored) {
    const int32_t shift = StoredShift(attributes_);
    if (!table_)
        table_ =
            std::make_shared<const std::vector<uint8_t>>(BuildTable(attributes_, choice_, shift));
    const std::pair<int32_t, int32_t> range = StoredRangeOf(attributes_, stored);
    if (range.first <= range.second)
        ApplyTable(
            TableOf(attributes_, range,
                    [shift](int32_t s, uint64_t &) { return static_cast<int16_t>(s - shift); }),
            stored, attributes_.padding.has_value(), image);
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
