// The samples FrameDisplay makes of a frame's stored values: each stored
// value's rounded modality value, moved into 16 bits by the image's shift
// when its span allows and clamped (and counted) when it does not, padding
// marked; read from values or from the samples' bytes alike.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "frame_display.h"
#include "types.h"

namespace quelix {
namespace {

DicomAttributes Frame(uint16_t columns, uint16_t stored, bool is_signed) {
    DicomAttributes a;
    a.rows = 1;
    a.columns = columns;
    a.bits_allocated = stored > 8 ? 16 : 8;
    a.bits_stored = stored;
    a.high_bit = uint16_t(stored - 1);
    a.is_signed = is_signed;
    return a;
}

DicomAttributes Rescaled(DicomAttributes a, double slope, double intercept) {
    a.has_rescale = true;
    a.slope = slope;
    a.intercept = intercept;
    return a;
}

DicomAttributes Padded(DicomAttributes a, int32_t low, int32_t high) {
    a.padding = std::make_pair(low, high);
    return a;
}

// Entries for the stored values first, first + 1, ...
DicomAttributes WithModalityLut(DicomAttributes a, int32_t first, std::vector<uint16_t> data) {
    StoredLut lut;
    lut.first = first;
    lut.entries = uint32_t(data.size());
    lut.bits = 16;
    lut.data = std::move(data);
    a.modality_lut = lut;
    return a;
}

// The stored values as little-endian samples of the attributes' size.
std::vector<uint8_t> BytesOf(const DicomAttributes &a, const std::vector<int32_t> &values) {
    std::vector<uint8_t> bytes;
    for (const int32_t v : values) {
        bytes.push_back(uint8_t(v));
        if (a.bits_allocated == 16) bytes.push_back(uint8_t(uint32_t(v) >> 8));
    }
    return bytes;
}

Image Displayed(const DicomAttributes &a, const StoredFrame &stored, std::string &warnings) {
    Diagnostics diagnostics("frame");
    FrameDisplay display(VoiRequest{});
    display.SetAttributes(a, diagnostics);
    Image image = display.Display(stored, diagnostics);
    for (const std::string &w : diagnostics.warnings()) warnings += w;
    return image;
}

TEST(FrameDisplay, SamplesShiftClampsAndPadding) {
    const struct {
        const char *what;
        DicomAttributes a;
        std::vector<int32_t> stored;
        std::vector<int16_t> samples;
        int32_t shift;
        int clamped;                   // 0: no warning
        std::vector<uint8_t> padding;  // empty: no mask
    } cases[] = {
        {"signed, no rescale",
         Frame(3, 16, true),
         {-32768, 0, 32767},
         {-32768, 0, 32767},
         0,
         0,
         {}},
        {"unsigned 16 bits: shifted",
         Frame(3, 16, false),
         {0, 1, 65535},
         {-32768, -32767, 32767},
         32768,
         0,
         {}},
        {"signed 8 bits", Frame(2, 8, true), {-128, 127}, {-128, 127}, 0, 0, {}},
        {"CT rescale",
         Rescaled(Frame(3, 12, false), 1, -1024),
         {0, 1024, 4095},
         {-1024, 0, 3071},
         0,
         0,
         {}},
        {"fractions round half up",
         Rescaled(Frame(4, 16, true), 0.5, 0),
         {-3, -1, 1, 3},
         {-1, 0, 1, 2},
         0,
         0,
         {}},
        // Beyond 16 bits but within 65536 values: the shift moves them in.
        {"rescale beyond 16 bits",
         Rescaled(Frame(2, 16, false), 1, 40000),
         {0, 60000},
         {-32768, 27232},
         72768,
         0,
         {}},
        // Wider than 65536 values: clamped at both ends, each clamp counted.
        {"rescale wider than 16 bits",
         Rescaled(Frame(4, 16, true), 3, 0),
         {-20000, -10000, 10000, 20000},
         {-32768, -30000, 30000, 32767},
         0,
         2,
         {}},
        {"padding range",
         Padded(Rescaled(Frame(4, 12, true), 1, -1024), -2000, -1500),
         {-2001, -2000, -1500, -1499},
         {-3025, -3024, -2524, -2523},
         0,
         0,
         {0, 1, 1, 0}},
        {"padding none held", Padded(Frame(2, 16, true), -2000, -2000), {5, 6}, {5, 6}, 0, 0, {}},
        // The values' range is that of the values the frame holds: stored
        // value 1's huge entry moves nothing.
        {"Modality LUT",
         WithModalityLut(Frame(3, 8, false), 0, {100, 65535, 200}),
         {0, 2, 0},
         {100, 200, 100},
         0,
         0,
         {}},
        {"Modality LUT beyond 16 bits",
         WithModalityLut(Frame(2, 8, false), 0, {40000, 50000}),
         {1, 0},
         {-22768, -32768},
         72768,
         0,
         {}},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> bytes = BytesOf(c.a, c.stored);
        for (const bool from_bytes : {false, true}) {
            std::string warnings;
            const Image image = Displayed(
                c.a,
                from_bytes ? StoredFrame(c.a, bytes, std::endian::little) : StoredFrame(c.stored),
                warnings);
            SCOPED_TRACE(std::string(c.what) + (from_bytes ? ", from bytes" : ", from values"));
            EXPECT_EQ(image.samples, c.samples);
            EXPECT_EQ(image.shift, c.shift);
            EXPECT_EQ(image.padding, c.padding);
            EXPECT_EQ(warnings.find(std::to_string(c.clamped) + " modality values") == 0,
                      c.clamped > 0)
                << warnings;
        }
    }
}

// Values beyond what the stored bits hold (memory that changed after the
// frame's range was taken) take an edge of the range, never an entry
// beyond the table.
TEST(FrameDisplay, ValuesBeyondTheStoredBitsStayInTheTable) {
    for (const DicomAttributes &a :
         {Frame(3, 12, true), WithModalityLut(Frame(3, 8, false), 0, {1, 2})}) {
        std::string warnings;
        const std::vector<int32_t> stored = {INT32_MIN, 0, INT32_MAX};
        const Image image = Displayed(a, StoredFrame(stored), warnings);
        EXPECT_EQ(image.samples.size(), 3u);
    }
}

// Bits stored below 16 at a high bit other than theirs: the bits around
// them (an overlay's) take no part; big-endian words read the same.
TEST(FrameDisplay, StoredBitsFromBytes) {
    DicomAttributes a = Frame(2, 12, true);
    a.high_bit = 13;
    // -1 and 1 in bits 2..13, bits 14 and 15 set or not.
    const std::vector<uint8_t> little = {0xFC, 0xFF, 0x04, 0x80};
    const std::vector<uint8_t> big = {0xFF, 0xFC, 0x80, 0x04};
    for (const auto &[bytes, order] :
         {std::pair{little, std::endian::little}, std::pair{big, std::endian::big}}) {
        std::string warnings;
        EXPECT_EQ(Displayed(a, StoredFrame(a, bytes, order), warnings).samples,
                  (std::vector<int16_t>{-1, 1}));
    }
    EXPECT_THROW(StoredFrame(a, std::vector<uint8_t>(3), std::endian::little), Error);
}

// With the file's VOI LUT the samples index the tool's table: the stored
// values moved into 16 bits, padding marked the same way.
TEST(FrameDisplay, TableSamplesAreStoredValues) {
    DicomAttributes a = Padded(Frame(3, 16, false), 65535, 65535);
    StoredLut voi;
    voi.first = 0;
    voi.entries = 2;
    voi.bits = 8;
    voi.data = {0, 255};
    a.voi_luts.push_back(voi);
    std::string warnings;
    const std::vector<int32_t> stored = {0, 40000, 65535};
    const Image image = Displayed(a, StoredFrame(stored), warnings);
    ASSERT_TRUE(image.table);
    EXPECT_EQ(image.samples, (std::vector<int16_t>{-32768, 7232, 32767}));
    EXPECT_EQ(image.padding, (std::vector<uint8_t>{0, 0, 1}));
}

}  // namespace
}  // namespace quelix
