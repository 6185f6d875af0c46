// Record setup and conversion through the library.
#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "grayscale_pipeline.h"
#include "overlay_planes.h"
#include "wide_render.h"

namespace quelix {

// Returns the whole image when no crop is given, so callers can index by the result without a
// special case.
Crop CropOf(const std::optional<Crop> &crop, const Image &image) {
    if (!crop) return {0, 0, image.width, image.height};
    const Crop c = *crop;
    // The right and bottom edges are tested by subtraction because c.x + c.width could overflow
    // for huge requested numbers. The tests for sizes below 1 come first and keep the subtraction
    // in range. In an image 512 wide, a crop 100 wide may start at x = 412 at most.
    if (c.x < 0 || c.y < 0 || c.width < 1 || c.height < 1 || c.x > image.width - c.width ||
        c.y > image.height - c.height)
        throw Error("--crop " + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                    std::to_string(c.width) + "," + std::to_string(c.height) +
                    " does not lie inside the " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " image");
    return c;
}

namespace {

// On the 12-bit path the samples are clamped into its domain, since the
// table covers only -2000 .. 4000 (padding is painted afterwards).
void PrepareSamples(Image &image, bool bits12, Diagnostics &diagnostics) {
    if (!bits12) return;
    uint64_t clamped = 0;
    for (size_t i = 0; i < image.samples.size(); ++i) {
        int16_t &s = image.samples[i];
        // Padding is neither clamped nor counted, so the warning speaks only of samples that
        // belong to the picture.
        if (!image.padding.empty() && image.padding[i]) continue;
        if (s < kDomainLow || s > kDomainHigh) {
            s = static_cast<int16_t>(std::clamp<int32_t>(s, kDomainLow, kDomainHigh));
            ++clamped;
        }
    }
    if (clamped > 0)
        diagnostics.Warn(std::to_string(clamped) +
                         " samples outside the 12-bit domain -2000..4000 were clamped "
                         "to it");
}

// The levels and widths are stored in sample units. Convert moves the applied levels back to
// modality units once the conversion is done.
void SetWindow(DisplayRecord &record, const WindowChoice &choice) {
    record.DoubleWindow = choice.is_double ? 1 : 0;
    record.NewWl = choice.single.level;
    record.NewWw = choice.single.width;
    record.NewWl1 = choice.upper.level;
    record.NewWw1 = choice.upper.width;
    record.NewWl2 = choice.lower.level;
    record.NewWw2 = choice.lower.width;
}

// Index 0 is white and index 255 black. Inverted images keep their converted bytes as they are,
// and the palette alone turns the polarity.
std::array<QuelixRgbQuad, 256> InvertedGrays() {
    std::array<QuelixRgbQuad, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<uint8_t>(255 - i);
        colours[i] = {g, g, g, 0};
    }
    return colours;
}

}  // namespace

// Compares only the Green channel, which is enough for a gray palette, and the strict comparison
// keeps the lowest index on a tie. With the inverted palette, gray 0 gives index 255 and gray 255
// gives index 0.
uint8_t IndexOfGray(const QuelixRgbQuad *palette, int32_t gray) {
    int best = 0;
    for (int i = 1; i < 256; ++i)
        if (std::abs(palette[i].Green - gray) < std::abs(palette[best].Green - gray)) best = i;
    return static_cast<uint8_t>(best);
}

namespace {

// A table the tool builds for the 16-bit lookup: entry s + 32768 is the
// display value of sample s (modality value s + shift), through the file's
// Presentation LUT when the image carries one (the window's output range
// onto its inputs).
void ToolTable(const Image &image, const SampleOutput &output, DisplayRecord &record) {
    const std::vector<uint8_t> *bytes = image.presentation.get();
    // The window's output runs over the LUT's input positions, so 4096 entries make top 4095;
    // without a LUT the output is the display byte itself.
    const double top = bytes ? double(bytes->size()) - 1 : 255;
    // The counter is 32 bits wide because an int16_t could not step past 32767 to end the loop.
    for (int32_t s = -32768; s <= 32767; ++s) {
        const double y = output(int64_t(s) + image.shift, top);
        record.Lut[s + 32768] = bytes ? Presented(*bytes, y) : DisplayByte(y);
    }
}

// The double window's bytes through the file's Presentation LUT: they map
// linearly onto its inputs.
void DoublePresentationTable(const Image &image, DisplayRecord &record) {
    // The image must carry a Presentation LUT and SetWindow must have filled the record before
    // this runs.
    const std::vector<uint8_t> &bytes = *image.presentation;
    const double last = double(bytes.size()) - 1;
    if (!SetDoubleLut(&record)) throw Error("SetDoubleLut failed for the chosen window");
    // A second table is needed because the layout changes from s + LutOffset to s + 32768. Written
    // in place, the first entry stored, for s = -32768, would overwrite entry 0, which the
    // following samples up to -2000 still have to read.
    std::array<uint8_t, 65536> table{};
    for (int32_t s = -32768; s <= 32767; ++s) {
        // Samples outside the 12-bit domain take the value at its nearer end, so the finished
        // table covers every 16-bit sample.
        const int32_t inside = std::clamp<int32_t>(s, kDomainLow, kDomainHigh);
        table[size_t(s + 32768)] =
            Presented(bytes, record.Lut[inside + record.LutOffset] * last / 255);
    }
    std::memcpy(record.Lut, table.data(), sizeof record.Lut);
}

// Padding pixels take the darkest display value, 0, in either polarity.
void PaintPadding(const Image &image, const Crop &crop, const QuelixRgbQuad *palette,
                  std::vector<uint8_t> &converted) {
    if (image.padding.empty()) return;
    // The darkest value is looked up in the palette because index 0 is white when the image is
    // inverted.
    const uint8_t darkest = IndexOfGray(palette, 0);
    for (int32_t y = 0; y < crop.height; ++y)
        for (int32_t x = 0; x < crop.width; ++x)
            if (image.padding[size_t(crop.y + y) * image.width + crop.x + x])
                converted[size_t(y) * crop.width + x] = darkest;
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
    // From here on the user gave a window or the file has no table of its own.
    WindowChoice choice = ChooseWindow(request, image, crop);
    // The samples are clamped in place and the vector keeps its size, so record.PixelData still
    // points at them and the library reads the clamped values. This must come before the
    // conversion.
    PrepareSamples(image, choice.bits12 && !choice.output, diagnostics);
    SetWindow(record, choice);
    // A single window with a Presentation LUT goes through the tool's table, so that the LUT
    // receives the ramp's unrounded output. Going through bytes first would reach at most 256 of
    // its inputs.
    if (image.presentation && !choice.is_double && !choice.output) {
        choice.output = RampOf(choice.single, image.shift);
        // A level of 1064 in sample units with a shift of -1024 is labelled 40.
        choice.label = {Saturated32(int64_t(choice.single.level) + image.shift),
                        choice.single.width};
    }
    if (choice.output) {
        ToolTable(image, choice.output, record);
        if (!Make8bitImage16(&record, converted.data()))
            throw Error("the 16-bit conversion failed for the tool's table");
        // The label is already in modality units, so this branch returns before the shift is added
        // to the levels at the end.
        record.CurWl = choice.label.level;
        record.CurWw = choice.label.width;
        return converted;
    }
    // Only a double window arrives here with a Presentation LUT, since a single one was given an
    // output above.
    if (image.presentation) {
        DoublePresentationTable(image, record);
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

double AspectOf(const Image &image, const GeometryOptions &geometry, Diagnostics &diagnostics) {
    // The warning is given only when the aspect was asked for; otherwise unknown pixel sizes
    // silently count as square.
    if (geometry.aspect && image.pixel_aspect <= 0)
        diagnostics.Warn(
            "--aspect: the file gives no usable Pixel Aspect Ratio or Pixel Spacing; the pixels "
            "are taken as square");
    return image.pixel_aspect > 0 ? image.pixel_aspect : 1;
}

Picture Render(Image &image, const RenderOptions &options, DisplayRecord &record,
               Diagnostics &diagnostics) {
    // Colour images leave before the record setup below, which points the library at 16-bit
    // samples.
    if (!image.rgb.empty()) return RenderColour(image, options, record, diagnostics);
    const Crop crop = CropOf(options.crop, image);
    std::memset(&record, 0, sizeof record);
    // The record borrows the samples, so the image must outlive any use of PixelData.
    record.PixelData = image.samples.data();
    record.RowPitch = image.width;
    record.FirstColumn = crop.x;
    // The limits are exclusive: a crop at x = 10 that is 100 wide covers columns 10 to 109, with
    // the limit at 110.
    record.ColumnLimit = crop.x + crop.width;
    record.FirstRow = crop.y;
    record.RowLimit = crop.y + crop.height;
    // This offset puts the lowest sample of the domain, -2000, at table entry 0.
    record.LutOffset = 2000;
    record.RangeLow = kDomainLow;
    record.RangeHigh = kDomainHigh;
    // Built once on first use; C++ makes this initialisation safe when several workers render at
    // the same time.
    static const std::array<QuelixRgbQuad, 256> kInverted = InvertedGrays();
    if (!SetPalette(&record, image.inverted ? kInverted.data() : nullptr))
        throw Error("SetPalette failed");
    std::vector<uint8_t> converted;
    // Wide images bypass the library's conversion, and only the window text is handed to the
    // record.
    if (image.wide) {
        FileWindow label{0, 1};
        converted = ConvertWide(image, options.window, crop, label);
        record.CurWl = label.level;
        record.CurWw = label.width;
    } else {
        converted = Convert(image, options, crop, record, diagnostics);
    }
    // Padding and planes are painted after the conversion, which fills the whole buffer, and
    // before the geometry, while the crop's coordinates still hold.
    PaintPadding(image, crop, record.Palette, converted);
    PaintOverlayPlanes(image, options, crop, IndexOfGray(record.Palette, 255), converted);
    // The file's own label replaces the applied values unless the user chose the window.
    if (image.label && !options.window.Given()) {
        record.CurWl = image.label->level;
        record.CurWw = image.label->width;
    }
    // From here on sizes come from plane, since the geometry may change width and height.
    Plane<uint8_t> plane =
        Transformed(Plane<uint8_t>{crop.width, crop.height, std::move(converted)}, options.geometry,
                    AspectOf(image, options.geometry, diagnostics));

    Picture picture;
    picture.height = plane.height;
    const int32_t bar_space =
        options.bar.enabled ? BarGap(plane.height) + BarWidth(plane.height) : 0;
    picture.width = plane.width + bar_space;
    // Without a bar the pixels are moved, not copied. With one, each row is copied into a wider
    // row: for a plane 512 wide and 40 columns of bar space, row 1 starts at index 552.
    if (bar_space == 0) {
        picture.indices = std::move(plane.pixels);
    } else {
        picture.indices.assign(size_t(picture.width) * picture.height, 0);
        for (int32_t y = 0; y < plane.height; ++y)
            std::copy_n(plane.pixels.data() + size_t(y) * plane.width, plane.width,
                        picture.indices.data() + size_t(y) * picture.width);
        AddBar(options.bar, picture, plane.width, IndexOfGray(record.Palette, 0));
    }
    if (options.overlay.enabled)
        DrawOverlay(options.overlay, record, picture, plane.width, plane.height);

    // The bitmap describes the whole picture, bar included, so these sizes are set before
    // MakeBitmapInfo is called.
    record.ImageWidth = picture.width;
    record.ImageHeight = picture.height;
    if (!MakeBitmapInfo(&record, &picture.info)) throw Error("MakeBitmapInfo failed");
    return picture;
}

}  // namespace quelix
