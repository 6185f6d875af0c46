// The colour conversions against the DICOM definitions: the YBR inverses
// undo the forward equations as DICOM writes them, every layout of a frame
// gives the same RGB, palettes (normal and segmented) give their entries,
// and hostile palettes and attributes are refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "colour.h"
#include "colour_image.h"
#include "read_colour.h"
#include "types.h"

namespace quelix {
namespace {

// Checks colour conversion from the single equations up to whole frames and the reading of
// attributes. A fixed set of colours goes through the forward equations, FrameOf lays the results
// out as a frame's samples, and RgbOf must bring the colours back. Palettes are tested as tables
// given to RgbOf, as segment words given to ExpandSegmented, and as data sets that PaletteSource
// builds in a MapSource for ReadColourAttributes. Input that must be refused has to throw Error,
// while tolerated oddities show up as warnings in Diagnostics.
struct Rgb8 {
    int r, g, b;
};

// Colours at the corners and inside the cube.
const Rgb8 kColours[] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                         {0, 0, 255},     {255, 255, 0},   {0, 255, 255}, {255, 0, 255},
                         {128, 128, 128}, {12, 200, 77},   {250, 3, 140}, {40, 41, 42}};

// The forward equations with DICOM's own four-digit coefficients.
Rgb ToYbrFull(const Rgb8 &c) {
    // The result is neither rounded nor clipped, so the inverse is tested without a file's
    // rounding. Each chroma row's weights add up to zero, which puts every gray at 128; pure red
    // gives about 76.2, 85.0 and 255.5.
    return {0.2990 * c.r + 0.5870 * c.g + 0.1140 * c.b,
            -0.1687 * c.r - 0.3313 * c.g + 0.5000 * c.b + 128,
            0.5000 * c.r - 0.4187 * c.g - 0.0813 * c.b + 128};
}
Rgb ToYbrPartial(const Rgb8 &c) {
    // Luminance runs from 16 to 235 here: white gives 0.8588 * 255 + 16, about 235. Chroma reaches
    // 112 to either side of 128.
    return {0.2568 * c.r + 0.5041 * c.g + 0.0979 * c.b + 16,
            -0.1482 * c.r - 0.2910 * c.g + 0.4392 * c.b + 128,
            0.4392 * c.r - 0.3678 * c.g - 0.0714 * c.b + 128};
}

TEST(Colour, YbrInversesUndoTheForwardEquations) {
    for (const Rgb8 &c : kColours) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        const Rgb full = ToYbrFull(c), partial = ToYbrPartial(c);
        // The coefficients' four digits leave a few hundredths at most.
        for (const Rgb &back : {FromYbrFull(full.r, full.g, full.b, 255),
                                FromYbrPartial(partial.r, partial.g, partial.b, 255)}) {
            EXPECT_NEAR(back.r, c.r, 0.1);
            EXPECT_NEAR(back.g, c.g, 0.1);
            EXPECT_NEAR(back.b, c.b, 0.1);
        }
        // 16-bit samples: the same colours scaled by 257, the offsets by 256.
        const Rgb wide = FromYbrFull(full.r * 257, (full.g - 128) * 257 + 32768,
                                     (full.b - 128) * 257 + 32768, 65535);
        // The 8-bit tolerance of 0.1 times 257 is 25.7, rounded up.
        EXPECT_NEAR(wide.r, c.r * 257, 26);
        EXPECT_NEAR(wide.b, c.b * 257, 26);
        // The offsets are taken off before scaling and put back as 16 * 256 = 4096 and 128 * 256 =
        // 32768. White's luminance becomes 219 * 257 + 4096, about 60379.
        const Rgb wide_partial =
            FromYbrPartial((partial.r - 16) * 257 + 4096, (partial.g - 128) * 257 + 32768,
                           (partial.b - 128) * 257 + 32768, 65535);
        EXPECT_NEAR(wide_partial.g, c.g * 257, 26);
    }
}

// A frame of the colours in a layout: its samples from the forward
// equations, rounded as a file stores them.
std::vector<int32_t> FrameOf(ColourModel model, bool planar, int32_t bits) {
    const size_t n = std::size(kColours);
    std::vector<int32_t> samples(3 * n);
    // Stretches 0 to 255 over the full range of the sample: the factor is 1 for 8 bits, about
    // 16.06 for 12 bits and exactly 257 for 16 bits.
    const double scale = double((1 << bits) - 1) / 255;
    for (size_t i = 0; i < n; ++i) {
        const Rgb8 &c = kColours[i];
        Rgb v{double(c.r), double(c.g), double(c.b)};
        if (model == ColourModel::YbrFull) v = ToYbrFull(c);
        if (model == ColourModel::YbrPartial422) v = ToYbrPartial(c);
        const double s[3] = {v.r, v.g, v.b};
        for (size_t k = 0; k < 3; ++k) {
            // The chroma's centre is 2^(bits-1), the luminance scales.
            const bool chroma = k > 0 && model != ColourModel::Rgb;
            // Chroma is scaled around its centre. Pure red's Cb in 16 bits is (84.98 - 128) * 257
            // + 32768, about 21712.
            const double x = chroma ? (s[k] - 128) * scale + (1 << (bits - 1)) : s[k] * scale;
            // Planar frames hold all n values of one component together, interleaved ones the
            // three values of a pixel. With 12 colours, the green of pixel 2 is at 14 in the first
            // and at 7 in the second.
            samples[planar ? k * n + i : 3 * i + k] = int32_t(std::lround(x));
        }
    }
    return samples;
}

TEST(Colour, EveryLayoutGivesItsColours) {
    const struct {
        ColourModel model;
        bool planar;
        int32_t bits;
        // RGB samples must come back exactly; YBR samples were rounded to integers, which may move
        // a result by one step.
        int tolerance;
    } cases[] = {
        {ColourModel::Rgb, false, 8, 0},           {ColourModel::Rgb, true, 8, 0},
        {ColourModel::Rgb, false, 16, 0},          {ColourModel::Rgb, true, 12, 0},
        {ColourModel::YbrIct, false, 8, 0},        {ColourModel::YbrRct, true, 8, 0},
        {ColourModel::YbrFull, false, 8, 1},       {ColourModel::YbrFull, true, 8, 1},
        {ColourModel::YbrFull, false, 16, 1},      {ColourModel::YbrFull422, false, 8, 1},
        {ColourModel::YbrPartial422, false, 8, 1}, {ColourModel::YbrPartial420, true, 16, 1},
    };
    // The twelve colours make a frame of 6 by 2, in the order of kColours, so pixel i is colour i.
    const int32_t width = int32_t(std::size(kColours)) / 2, height = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.model)) + (c.planar ? " planar " : " interleaved ") +
                     std::to_string(c.bits) + " bits");
        // The equations that the samples follow once a frame is decoded. After the ICT and RCT
        // models they are RGB already, and the subsampled models differ from their base only in
        // how chroma was stored, so FrameOf needs just three models.
        const ColourModel stored =
            c.model == ColourModel::YbrFull422      ? ColourModel::YbrFull
            : c.model == ColourModel::YbrPartial420 ? ColourModel::YbrPartial422
            : c.model == ColourModel::YbrIct || c.model == ColourModel::YbrRct ? ColourModel::Rgb
                                                                               : c.model;
        // The third field, subsampled, is false even for the 4:2:2 and 4:2:0 models: FrameOf gives
        // every pixel its own three samples.
        const ColourLayout layout{c.model, c.planar, false, c.bits};
        const std::vector<uint8_t> rgb =
            RgbOf(FrameOf(stored, c.planar, c.bits), width, height, layout, nullptr);
        for (size_t i = 0; i < std::size(kColours); ++i) {
            EXPECT_NEAR(rgb[3 * i], kColours[i].r, c.tolerance) << "pixel " << i;
            EXPECT_NEAR(rgb[3 * i + 1], kColours[i].g, c.tolerance) << "pixel " << i;
            EXPECT_NEAR(rgb[3 * i + 2], kColours[i].b, c.tolerance) << "pixel " << i;
        }
    }
}

// YBR_FULL_422 as stored (Y0 Y1 Cb Cr per pair) gives what the same frame
// with its chroma repeated for both pixels gives.
TEST(Colour, SubsampledPairsShareTheirChroma) {
    // Three pairs, for an image of 2 by 3. The first four samples stand for the pixels (10, 90,
    // 160) and (200, 90, 160), and the loop below writes them out that way.
    const std::vector<int32_t> pairs = {10, 200, 90, 160, 255, 0, 128, 128, 30, 31, 250, 2};
    std::vector<int32_t> full;
    for (size_t p = 0; p < pairs.size(); p += 4)
        for (const size_t y : {p, p + 1})
            full.insert(full.end(), {pairs[y], pairs[p + 2], pairs[p + 3]});
    const ColourLayout subsampled{ColourModel::YbrFull422, false, true, 8};
    const ColourLayout expanded{ColourModel::YbrFull, false, false, 8};
    EXPECT_EQ(RgbOf(pairs, 2, 3, subsampled, nullptr), RgbOf(full, 2, 3, expanded, nullptr));
    // Pairs take two samples a pixel, so 6 samples are the right number for 3 pixels and only the
    // odd width is at fault. Below, 2 by 2 pixels need 8 samples where 12 are given, and 2 by 3
    // whole pixels need 18.
    EXPECT_THROW(RgbOf(std::vector<int32_t>(6), 3, 1, subsampled, nullptr), Error);  // odd width
    EXPECT_THROW(RgbOf(pairs, 2, 2, subsampled, nullptr), Error);  // too many samples
    EXPECT_THROW(RgbOf(pairs, 2, 3, expanded, nullptr), Error);    // too few
}

// Uncompressed 4:2:2 frames hold pairs, decoded ones whole pixels; 4:2:0
// exists only compressed.
TEST(Colour, StoredLayoutsFollowTheModel) {
    const struct {
        ColourModel model;
        // For a refused row there is no layout to look at, so its subsampled value is not read.
        bool encapsulated, subsampled, refused;
    } cases[] = {
        {ColourModel::YbrFull422, false, true, false},
        {ColourModel::YbrPartial422, false, true, false},
        {ColourModel::YbrFull, false, false, false},
        {ColourModel::YbrPartial420, false, false, true},
        {ColourModel::YbrPartial420, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.model)) + (c.encapsulated ? " compressed" : ""));
        DicomAttributes a;
        a.colour = ColourAttributes{c.model, 3, 0, std::nullopt};
        a.encapsulated = c.encapsulated;
        a.bits_stored = 8;
        if (c.refused) {
            EXPECT_THROW(StoredLayout(a), Error);
            continue;
        }
        EXPECT_EQ(StoredLayout(a).subsampled, c.subsampled);
    }
}

TEST(Colour, PaletteEntriesClampOutsideTheTable) {
    ColourPalette palette;
    // Each table is its first input, its bits and its entries. Input -2 takes entry 0, -1 entry 1
    // and 0 entry 2; -5 lies below the table and takes the first entry, 9 lies above and takes the
    // last. Entries of 16 bits are brought to 8: 65535 becomes 255, 32768 becomes 128.
    palette.red = {-2, 16, {0, 65535, 32768}};
    palette.green = {-2, 8, {10, 20, 30}};
    // Starting at 0, this table gives its first entry (257, shown as 1) to the inputs -5 to 0 and
    // its last (514, shown as 2) to 9.
    palette.blue = {0, 16, {257, 514}};  // its own first input and length
    const ColourLayout layout{ColourModel::Palette, false, false, 16};
    const std::vector<uint8_t> rgb =
        RgbOf(std::vector<int32_t>{-5, -2, -1, 0, 9}, 5, 1, layout, &palette);
    const std::vector<uint8_t> expected = {0, 10, 1, 0, 10, 1, 255, 20, 1, 128, 30, 1, 128, 30, 2};
    EXPECT_EQ(rgb, expected);
    // A palette layout without a palette is refused.
    EXPECT_THROW(RgbOf(std::vector<int32_t>{0}, 1, 1, layout, nullptr), Error);
}

TEST(Colour, SegmentedPalettesExpand) {
    const struct {
        const char *name;
        // A segment starts with its type and its count. Type 0 is followed by that many entries;
        // type 1 by the value to reach in that many steps from the last entry, so 10 down to 0 in
        // 3 steps gives 6.67, 3.33 and 0, rounded to 7, 3 and 0. Type 2 replays count segments
        // from a word offset given low word first.
        std::vector<uint16_t> data;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"discrete", {0, 3, 5, 6, 7}, {5, 6, 7}},
        {"linear from the last value", {0, 1, 0, 1, 4, 100}, {0, 25, 50, 75, 100}},
        {"linear downwards, rounded", {0, 1, 10, 1, 3, 0}, {10, 7, 3, 0}},
        {"linear to the same value", {0, 1, 9, 1, 2, 9}, {9, 9, 9}},
        // The indirect segment replays the two segments at word 0.
        {"indirect", {0, 1, 4, 1, 2, 8, 2, 2, 0, 0}, {4, 6, 8, 4, 6, 8}},
        {"a trailing pad word", {0, 2, 1, 2, 0}, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandSegmented(c.data, 65536), c.expected);
    }
}

TEST(Colour, HostileSegmentedPalettesAreRefused) {
    const struct {
        const char *name;
        std::vector<uint16_t> data;
        // Most rows break the segment structure itself. "more entries than announced" asks for 1 +
        // 200 entries where 16 are allowed; the two rows with 65536 leave so much room that it is
        // the replaying that must be stopped. In "indirect into itself", offset 3 is the word
        // where the indirect segment starts.
        size_t max_entries;
    } cases[] = {
        {"empty", {}, 16},
        {"linear first", {1, 4, 100}, 16},
        {"indirect first", {2, 1, 0, 0}, 16},
        {"discrete past the end", {0, 5, 1, 2}, 16},
        {"linear without its end value", {0, 1, 3, 1, 4}, 16},
        {"indirect without its offset", {0, 1, 3, 2, 1, 0}, 16},
        {"indirect past the end", {0, 1, 3, 2, 1, 50, 0}, 16},
        {"indirect into itself", {0, 1, 3, 2, 2, 3, 0}, 65536},
        {"more entries than announced", {0, 1, 3, 1, 200, 9}, 16},
        {"unknown segment type", {0, 1, 3, 7, 1, 1}, 16},
        // A big indirect count over segments that add nothing, nested: the
        // replayed segments are bounded, not only the entries.
        {"empty segments replayed", {0, 1, 3, 0, 0, 2, 65535, 3, 0, 2, 65535, 3, 0}, 65536},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ExpandSegmented(c.data, c.max_entries), Error);
    }
}

// A data set of US values, word arrays and texts.
class MapSource final : public AttributeSource {
  public:
    std::map<uint32_t, std::vector<uint16_t>> words;
    std::map<uint32_t, std::string> texts;

    bool Has(uint32_t tag) const override { return words.count(tag) || texts.count(tag); }
    std::string Text(uint32_t tag, unsigned long) const override {
        // A missing text reads as empty and does not throw; Has tells the two apart.
        return texts.count(tag) ? texts.at(tag) : "";
    }
    unsigned long Multiplicity(uint32_t tag) const override {
        return words.count(tag) ? words.at(tag).size() : 0;
    }
    std::optional<uint16_t> Unsigned16(uint32_t tag, unsigned long pos) const override {
        // An absent tag and a position past the last value give the same answer, so a descriptor
        // that is too short reads as a missing value.
        if (!words.count(tag) || pos >= words.at(tag).size()) return std::nullopt;
        return words.at(tag)[pos];
    }
    // No value is offered as signed. A negative first input, such as 0xfffe for -2, has to come
    // from the unsigned words.
    std::optional<int16_t> Signed16(uint32_t, unsigned long) const override { return std::nullopt; }
    std::optional<std::vector<uint16_t>> Words(uint32_t tag) const override {
        if (!words.count(tag)) return std::nullopt;
        return words.at(tag);
    }
    // There are no sequences in this data set, so there is no item to ask for.
    size_t Items(uint32_t) const override { return 0; }
    const AttributeSource *Item(uint32_t, size_t) const override { return nullptr; }
};

// Builds a data set whose three colours share one descriptor (entries, first input, bits) and one
// table.
MapSource PaletteSource(std::vector<uint16_t> descriptor, std::vector<uint16_t> data,
                        uint32_t data_tag = tag::kRedPaletteData) {
    MapSource ds;
    ds.words[tag::kSamplesPerPixel] = {1};
    for (const uint32_t d :
         {tag::kRedPaletteDescriptor, tag::kGreenPaletteDescriptor, tag::kBluePaletteDescriptor})
        ds.words[d] = descriptor;
    // The segmented tables' tags follow one another in the same order as the plain ones, so the
    // distance between the two red tags holds for green and blue. It is 0 for plain data.
    const uint32_t offset = data_tag - tag::kRedPaletteData;
    for (const uint32_t t : {tag::kRedPaletteData, tag::kGreenPaletteData, tag::kBluePaletteData})
        ds.words[t + offset] = data;
    return ds;
}

TEST(ColourAttributes, PalettesAsTheirDescriptorsSay) {
    const struct {
        const char *name;
        MapSource ds;
        // How 8-bit entries are stored shows in the data. Three entries in two words are packed,
        // low byte first: 0x2010 holds 0x10, then 0x20. Two entries in two words have a word each,
        // and values above 255 there make the table one of 16 bits. Data beyond the announced
        // entries is dropped without a warning.
        std::vector<uint16_t> values;
        int32_t bits;
    } cases[] = {
        {"16 bits", PaletteSource({3, 0, 16}, {0, 1000, 65535}), {0, 1000, 65535}, 16},
        {"8 bits packed two to a word",
         PaletteSource({3, 0, 8}, {0x2010, 0x0030}),
         {0x10, 0x20, 0x30},
         8},
        {"8 bits one to a word", PaletteSource({2, 0, 8}, {7, 255}), {7, 255}, 8},
        {"8 bits announced, 16 stored",
         PaletteSource({2, 0, 8}, {0x0100, 0xff00}),
         {0x0100, 0xff00},
         16},
        {"longer data than announced", PaletteSource({2, 0, 16}, {1, 2, 3}), {1, 2}, 16},
        {"segmented",
         PaletteSource({4, 0, 16}, {0, 1, 0, 1, 3, 300}, tag::kSegmentedRedPaletteData),
         {0, 100, 200, 300},
         16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics diagnostics("test");
        const ColourAttributes a = ReadColourAttributes(c.ds, "PALETTE COLOR", false, diagnostics);
        ASSERT_TRUE(a.palette);
        // The colours were filled alike, so looking at the values of one and the bits of another
        // covers more than the red table.
        EXPECT_EQ(a.palette->red.values, c.values);
        EXPECT_EQ(a.palette->blue.bits, c.bits);
        EXPECT_TRUE(diagnostics.warnings().empty());
    }
    // The first input mapped is signed with signed pixel data.
    Diagnostics diagnostics("test");
    // 0xfffe is 65534 as an unsigned value and -2 as a signed one; the argument true says that the
    // pixel data is signed.
    EXPECT_EQ(ReadColourAttributes(PaletteSource({2, 0xfffe, 16}, {1, 2}), "PALETTE COLOR", true,
                                   diagnostics)
                  .palette->green.first,
              -2);
    // A segmented table shorter than announced: its last entry continues.
    ReadColourAttributes(PaletteSource({9, 0, 16}, {0, 2, 1, 2}, tag::kSegmentedRedPaletteData),
                         "PALETTE COLOR", false, diagnostics);
    // Nine entries are announced and the segments expand to two, in each of the three tables: one
    // warning for each.
    EXPECT_EQ(diagnostics.warnings().size(), 3u);
}

TEST(ColourAttributes, WhatCannotBeShownIsRefused) {
    // The data sets below are each changed in one attribute from the one they copy, so that a
    // refusal can be traced to that attribute.
    MapSource rgb;
    rgb.words[tag::kSamplesPerPixel] = {3};
    MapSource planar2 = rgb;
    planar2.words[tag::kPlanarConfiguration] = {2};
    MapSource one_sample = rgb;
    one_sample.words[tag::kSamplesPerPixel] = {1};
    MapSource four = rgb;
    four.words[tag::kSamplesPerPixel] = {4};
    MapSource no_descriptor = PaletteSource({3, 0, 16}, {1, 2, 3});
    // One table lacks its descriptor and another its data, each in a colour other than red, so
    // checking the first colour alone would not be enough.
    no_descriptor.words.erase(tag::kGreenPaletteDescriptor);
    MapSource no_data = PaletteSource({3, 0, 16}, {1, 2, 3});
    no_data.words.erase(tag::kBluePaletteData);
    const struct {
        const char *name;
        // A reference, as rgb serves several rows; the data sets are declared before the table and
        // outlive it.
        const MapSource &ds;
        const char *photometric;
    } cases[] = {
        {"planar configuration 2", planar2, "RGB"},
        {"RGB of one sample", one_sample, "RGB"},
        {"YBR_FULL of four", four, "YBR_FULL"},
        {"grayscale name with three samples", rgb, "MONOCHROME2"},
        {"unknown model", rgb, "CMYK"},
        {"palette of three samples", rgb, "PALETTE COLOR"},
        {"descriptor missing", no_descriptor, "PALETTE COLOR"},
        {"data missing", no_data, "PALETTE COLOR"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics diagnostics("test");
        EXPECT_THROW(ReadColourAttributes(c.ds, c.photometric, false, diagnostics), Error);
    }
    const struct {
        const char *name;
        // The descriptor's 16-bit count cannot hold 65536, which is written as 0, so the second
        // row is far too short and not empty. The last row's discrete segment claims 9 entries and
        // has one.
        MapSource ds;
    } palettes[] = {
        {"data shorter than announced", PaletteSource({4, 0, 16}, {1, 2, 3})},
        {"65536 entries announced (0), 3 given", PaletteSource({0, 0, 16}, {1, 2, 3})},
        {"12 bits per entry", PaletteSource({3, 0, 12}, {1, 2, 3})},
        {"descriptor of two values", PaletteSource({3, 0}, {1, 2, 3})},
        {"segmented past its data",
         PaletteSource({4, 0, 16}, {0, 9, 1}, tag::kSegmentedRedPaletteData)},
    };
    for (const auto &c : palettes) {
        SCOPED_TRACE(c.name);
        Diagnostics diagnostics("test");
        EXPECT_THROW(ReadColourAttributes(c.ds, "PALETTE COLOR", false, diagnostics), Error);
    }
}

}  // namespace
}  // namespace quelix
