// Record setup and conversion through the library.
#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "grayscale_pipeline.h"

namespace quelix {
namespace {

Crop CropOf(const std::optional<Crop> &crop, const Image &image) {
    if (!crop) return {0, 0, image.width, image.height};
    const Crop c = *crop;
    if (c.x < 0 || c.y < 0 || c.width < 1 || c.height < 1 || c.x > image.width - c.width ||
        c.y > image.height - c.height)
        throw Error("--crop " + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                    std::to_string(c.width) + "," + std::to_string(c.height) +
                    " does not lie inside the " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " image");
    return c;
}

// Padding shows black: it takes the lowest value of the path's domain. On
// the 12-bit path the other samples are clamped into its domain, since the
// table covers only -2000 .. 4000.
void PrepareSamples(Image &image, bool bits12, Diagnostics &diagnostics) {
    const int16_t lowest = bits12 ? kDomainLow : -32768;
    uint64_t clamped = 0;
    for (size_t i = 0; i < image.samples.size(); ++i) {
        int16_t &s = image.samples[i];
        if (!image.padding.empty() && image.padding[i]) {
            s = lowest;
        } else if (bits12 && (s < kDomainLow || s > kDomainHigh)) {
            s = static_cast<int16_t>(std::clamp<int32_t>(s, kDomainLow, kDomainHigh));
            ++clamped;
        }
    }
    if (clamped > 0)
        diagnostics.Warn(std::to_string(clamped) +
                         " samples outside the 12-bit domain -2000..4000 were clamped "
                         "to it");
}

void SetWindow(DisplayRecord &record, const WindowChoice &choice) {
    record.DoubleWindow = choice.is_double ? 1 : 0;
    record.NewWl = choice.single.level;
    record.NewWw = choice.single.width;
    record.NewWl1 = choice.upper.level;
    record.NewWw1 = choice.upper.width;
    record.NewWl2 = choice.lower.level;
    record.NewWw2 = choice.lower.width;
}

std::array<QuelixRgbQuad, 256> InvertedGrays() {
    std::array<QuelixRgbQuad, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<uint8_t>(255 - i);
        colours[i] = {g, g, g, 0};
    }
    return colours;
}

}  // namespace

uint8_t IndexOfGray(const QuelixRgbQuad *palette, int32_t gray) {
    int best = 0;
    for (int i = 1; i < 256; ++i)
        if (std::abs(palette[i].Green - gray) < std::abs(palette[best].Green - gray)) best = i;
    return static_cast<uint8_t>(best);
}

namespace {

// The user's window through the file's Presentation LUT, as a table for the
// 16-bit lookup: a single window's output range (the library's ramp,
// unrounded) or a double window's bytes map linearly onto the LUT's inputs.
// Padding samples go to -32768, whose entry is 0.
void PresentationTable(Image &image, const WindowChoice &choice, DisplayRecord &record) {
    const std::vector<uint8_t> &bytes = *image.presentation;
    const double last = double(bytes.size()) - 1;
    std::array<uint8_t, 65536> table{};
    if (choice.is_double) {
        if (!SetDoubleLut(&record)) throw Error("SetDoubleLut failed for the chosen window");
        for (int32_t s = -32768; s <= 32767; ++s) {
            const int32_t inside = std::clamp<int32_t>(s, kDomainLow, kDomainHigh);
            table[size_t(s + 32768)] =
                Presented(bytes, record.Lut[inside + record.LutOffset] * last / 255);
        }
    } else {
        if (!SetSingleLut16(&record))
            throw Error("the 16-bit conversion failed for the chosen window");
        const FileWindow w = choice.single;
        const int64_t lo = int64_t(std::floor(w.level - w.width / 2.0));
        for (int32_t s = -32768; s <= 32767; ++s)
            table[size_t(s + 32768)] = Presented(bytes, RampOutput(lo, w.width, s, last));
    }
    if (!image.padding.empty()) {
        for (size_t i = 0; i < image.samples.size(); ++i)
            if (image.padding[i]) image.samples[i] = -32768;
        table[0] = 0;
    }
    std::memcpy(record.Lut, table.data(), sizeof record.Lut);
}

// The user's window, else the file's table or window, else the full range,
// into the record's table; then the conversion.
std::vector<uint8_t> Convert(Image &image, const RenderOptions &options, const Crop &crop,
                             DisplayRecord &record, Diagnostics &diagnostics) {
    std::vector<uint8_t> converted(size_t(crop.width) * crop.height);
    const WindowRequest &request = options.window;
    if (image.table && !request.Given()) {
        // The host's own table: the lookup path gives its bytes exactly.
        std::memcpy(record.Lut, image.table->data(), sizeof record.Lut);
        if (!Make8bitImage16(&record, converted.data()))
            throw Error("the 16-bit conversion failed for the file's table");
        return converted;
    }
    const WindowChoice choice = ChooseWindow(request, image, RangeOf(image, crop));
    PrepareSamples(image, choice.bits12, diagnostics);
    SetWindow(record, choice);
    if (image.presentation) {
        PresentationTable(image, choice, record);
        if (!Make8bitImage16(&record, converted.data()))
            throw Error("the 16-bit conversion failed for the file's Presentation LUT");
    } else if (choice.bits12) {
        if (!ChangeQuelixValue(&record, converted.data()))
            throw Error("ChangeQuelixValue failed for the chosen window");
    } else if (!SetSingleLut16(&record) || !Make8bitImage16(&record, converted.data())) {
        throw Error("the 16-bit conversion failed for the chosen window");
    }
    // The overlay shows the window in modality units.
    for (int32_t *level : {&record.CurWl, &record.CurWl1, &record.CurWl2})
        *level = Saturated32(int64_t(*level) + image.shift);
    return converted;
}

}  // namespace

Picture Render(Image &image, const RenderOptions &options, DisplayRecord &record,
               Diagnostics &diagnostics) {
    const Crop crop = CropOf(options.crop, image);
    std::memset(&record, 0, sizeof record);
    record.PixelData = image.samples.data();
    record.RowPitch = image.width;
    record.FirstColumn = crop.x;
    record.ColumnLimit = crop.x + crop.width;
    record.FirstRow = crop.y;
    record.RowLimit = crop.y + crop.height;
    record.LutOffset = 2000;
    record.RangeLow = kDomainLow;
    record.RangeHigh = kDomainHigh;
    static const std::array<QuelixRgbQuad, 256> kInverted = InvertedGrays();
    if (!SetPalette(&record, image.inverted ? kInverted.data() : nullptr))
        throw Error("SetPalette failed");
    std::vector<uint8_t> converted = Convert(image, options, crop, record, diagnostics);
    if (image.label && !options.window.Given()) {
        record.CurWl = image.label->level;
        record.CurWw = image.label->width;
    }

    Picture picture;
    picture.height = crop.height;
    const int32_t bar_space = options.bar.enabled ? BarGap(crop.height) + BarWidth(crop.height) : 0;
    picture.width = crop.width + bar_space;
    if (bar_space == 0) {
        picture.indices = std::move(converted);
    } else {
        picture.indices.assign(size_t(picture.width) * picture.height, 0);
        for (int32_t y = 0; y < crop.height; ++y)
            std::copy_n(converted.data() + size_t(y) * crop.width, crop.width,
                        picture.indices.data() + size_t(y) * picture.width);
        AddBar(options.bar, picture, crop.width, IndexOfGray(record.Palette, 0));
    }
    if (options.overlay.enabled)
        DrawOverlay(options.overlay, record, picture, crop.width, crop.height);

    record.ImageWidth = picture.width;
    record.ImageHeight = picture.height;
    if (!MakeBitmapInfo(&record, &picture.info)) throw Error("MakeBitmapInfo failed");
    return picture;
}

}  // namespace quelix
