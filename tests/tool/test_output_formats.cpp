// The table of output formats: every row's encoder writes a file that
// decodes to the picture's displayed grays, and -o's extensions and --type's
// names find exactly the table's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "colour_files.h"
#include "gray_files.h"
#include "output_formats.h"

namespace quelix {
namespace {

// A decoder for every format's files: a new format needs its own here, with
// how far a lossy format may stray at quality 100.
struct Decoder {
    Gray (*decode)(const std::vector<uint8_t> &);
    int tolerance;
};
const std::map<std::string_view, Decoder> kDecoders = {
    {"png", {DecodePng, 0}},   {"bmp", {DecodeBmp, 0}}, {"pgm", {DecodePgm, 0}},
    {"jpeg", {DecodeJpeg, 2}}, {"pnm", {DecodePgm, 0}},  // PGM for grayscale pictures
};

int LargestDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// Indices through a falling gray palette, as an inverted image has them, so
// that a file of indices instead of grays shows; widths that are not a
// multiple of four, so that padded rows show.
Picture InvertedPicture(int32_t width, int32_t height) {
    const auto record = std::make_unique<DisplayRecord>();
    QuelixRgbQuad colours[256];
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<uint8_t>(255 - i);
        colours[i] = {g, g, g, 0};
    }
    Picture picture;
    picture.width = record->ImageWidth = width;
    picture.height = record->ImageHeight = height;
    for (int32_t i = 0; i < width * height; ++i)
        picture.indices.push_back(static_cast<uint8_t>(i * 37));
    EXPECT_TRUE(SetPalette(record.get(), colours));
    EXPECT_TRUE(MakeBitmapInfo(record.get(), &picture.info));
    return picture;
}

TEST(OutputFormats, EveryFormatDecodesToTheDisplayedGrays) {
    for (const auto &[width, height] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{8, 2}}) {
        const Picture picture = InvertedPicture(width, height);
        const std::vector<uint8_t> gray = GrayPixels(picture);
        ASSERT_NE(gray, picture.indices);
        for (const OutputFormat &format : OutputFormats()) {
            if (format.encode16) continue;  // 16-bit rows: below
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            const auto decoder = kDecoders.find(format.name);
            ASSERT_NE(decoder, kDecoders.end()) << "no decoder for this format in the test";
            const Gray decoded = decoder->second.decode(format.encode(picture, EncodeOptions{100}));
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            ASSERT_EQ(decoded.pixels.size(), gray.size());
            if (decoder->second.tolerance == 0)
                EXPECT_EQ(decoded.pixels, gray);
            else
                EXPECT_LE(LargestDifference(decoded.pixels, gray), decoder->second.tolerance);
        }
    }
}

// A colour decoder for every 8-bit row (null: the format holds no colour
// and refuses the picture), with a lossy format's tolerance at quality 100.
struct ColourDecoder {
    Colour (*decode)(const std::vector<uint8_t> &);
    int tolerance;
};
const std::map<std::string_view, ColourDecoder> kColourDecoders = {
    {"png", {DecodePngColour, 0}},   {"bmp", {DecodeBmpColour, 0}}, {"pgm", {nullptr, 0}},
    {"jpeg", {DecodeJpegColour, 3}}, {"pnm", {DecodePpm, 0}},
};

// Smooth colours (a lossy format keeps them) with a channel at each end of
// its range; widths whose rows of three bytes need padding.
TEST(OutputFormats, EveryFormatDecodesToTheColours) {
    for (const auto &[width, height] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{18, 6}}) {
        Picture picture;
        picture.width = width;
        picture.height = height;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                picture.rgb.insert(picture.rgb.end(), {uint8_t(255 - 8 * x), uint8_t(40 * y),
                                                       uint8_t(x == 0 ? 255 : 128)});
        for (const OutputFormat &format : OutputFormats()) {
            if (format.encode16) continue;
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            const auto decoder = kColourDecoders.find(format.name);
            ASSERT_NE(decoder, kColourDecoders.end()) << "no colour decoder for this format";
            if (!decoder->second.decode) {
                EXPECT_THROW(format.encode(picture, EncodeOptions{100}), Error);
                continue;
            }
            const Colour decoded =
                decoder->second.decode(format.encode(picture, EncodeOptions{100}));
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            ASSERT_EQ(decoded.rgb.size(), picture.rgb.size());
            EXPECT_LE(LargestDifference(decoded.rgb, picture.rgb), decoder->second.tolerance);
        }
    }
}

// A decoder for every 16-bit row's files.
const std::map<std::string_view, Gray16 (*)(const std::vector<uint8_t> &)> kWideDecoders = {
    {"png16", DecodePng16},
};

// Every 16-bit row keeps all 16 bits: values spread over the whole range,
// the lowest and highest among them, in odd sizes.
TEST(OutputFormats, EveryWideFormatDecodesToItsValues) {
    for (const auto &[width, height] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{300, 2}}) {
        Picture16 picture{width, height, {}};
        for (int32_t i = 0; i < width * height; ++i)
            picture.grays.push_back(static_cast<uint16_t>(i == 1 ? 65535 : i * 40503));
        for (const OutputFormat &format : OutputFormats()) {
            if (!format.encode16) continue;
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            const auto decoder = kWideDecoders.find(format.name);
            ASSERT_NE(decoder, kWideDecoders.end()) << "no decoder for this format in the test";
            const Gray16 decoded = decoder->second(format.encode16(picture, EncodeOptions{}));
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            EXPECT_EQ(decoded.values, picture.grays);
        }
    }
}

// Each row found again by its name and its extension, which no other row
// has (a 16-bit row's extension is an 8-bit row's: --bits 16 finds it from
// that row).
TEST(OutputFormats, NamesAndExtensionsFindTheirRow) {
    std::set<std::string_view> names, extensions;
    for (const OutputFormat &format : OutputFormats()) {
        SCOPED_TRACE(std::string(format.name));
        EXPECT_TRUE(names.insert(format.name).second) << "name given twice";
        EXPECT_EQ(&FormatNamed(format.name), &format);
        if (format.encode16) {
            EXPECT_EQ(&WideFormatOf(FormatOfPath("out.d/picture" + std::string(format.extension))),
                      &format);
            continue;
        }
        EXPECT_TRUE(extensions.insert(format.extension).second) << "extension given twice";
        EXPECT_EQ(&FormatOfPath("out.d/picture" + std::string(format.extension)), &format);
        if (!format.also.empty()) {
            EXPECT_TRUE(extensions.insert(format.also).second) << "extension given twice";
            EXPECT_EQ(&FormatOfPath("picture" + std::string(format.also)), &format);
        }
    }
}

// The message of a refusal names every choice.
void ExpectRefusalNamesAll(const std::function<void()> &lookup,
                           std::string_view OutputFormat::*field) {
    try {
        lookup();
        ADD_FAILURE() << "accepted";
    } catch (const Error &e) {
        for (const OutputFormat &format : OutputFormats())
            EXPECT_NE(std::string(e.what()).find(format.*field), std::string::npos) << e.what();
    }
}

TEST(OutputFormats, ExtensionOfOutputFile) {
    const struct {
        const char *path;
        const char *format;  // nullptr: refused
    } cases[] = {
        {"ct.png", "png"},   {"CT.PNG", "png"},  {"scans.bmp/ct.Bmp", "bmp"}, {"a.b.pgm", "pgm"},
        {"ct.JPEG", "jpeg"}, {"ct.jpg", "jpeg"}, {"ct.tif", nullptr},         {"ct", nullptr},
        {"png", nullptr},    {".png", nullptr},  {"ct.png.gz", nullptr},      {"ct.png/", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        if (c.format)
            EXPECT_EQ(FormatOfPath(c.path).name, c.format);
        else
            ExpectRefusalNamesAll([&c] { FormatOfPath(c.path); }, &OutputFormat::extension);
    }
}

TEST(OutputFormats, WideRowsOnlyWhereAFormatHasOne) {
    EXPECT_EQ(WideFormatOf(FormatNamed("png")).name, "png16");
    EXPECT_EQ(WideFormatOf(FormatNamed("png16")).name, "png16");
    for (const char *name : {"bmp", "pgm", "jpeg"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(WideFormatOf(FormatNamed(name)), Error);
    }
}

TEST(OutputFormats, TypeNames) {
    EXPECT_EQ(FormatNamed("bmp").extension, ".bmp");
    for (const char *name : {"PNG", "tif", "", ".png", "png "}) {
        SCOPED_TRACE(name);
        ExpectRefusalNamesAll([name] { FormatNamed(name); }, &OutputFormat::name);
    }
}

}  // namespace
}  // namespace quelix
