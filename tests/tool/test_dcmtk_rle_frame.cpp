// RLE frames decoded where they lie (DecodeRleFrame) against DCMTK's RLE
// codec on the same frame in a data set of its own: the same bytes, or the
// same refusal.
#include "dcmtk_rle_frame.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrleenc.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "readers.h"

namespace quelix {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds RLE frames from known byte planes, some of them damaged, and decodes each with both
// DecodeRleFrame and DecodeByCodec. By runs either decoder behind the same signature and returns
// its error text and its bytes, which the test compares. Each row of kCases turns the planes into
// a frame, usually through Frame, and states whether the codec refuses it.
struct Decoded {
    std::string error;
    Bytes bytes;
};

// The frame by decode: DecodeRleFrame, or DCMTK's RLE codec on a copy in
// a data set of its own (DecodeByCodec).
using Decoder = std::string (*)(const DcmtkFrameAttributes &, const uint8_t *, size_t, uint8_t *,
                                size_t);
Decoded By(Decoder decode, const DcmtkFrameAttributes &a, const Bytes &frame, size_t out_size) {
    Decoded d{{}, Bytes(out_size)};
    d.error = decode(a, frame.data(), frame.size(), d.bytes.data(), out_size);
    // After a refusal the buffer may be partly written; clearing it leaves only the error to
    // compare.
    if (!d.error.empty()) d.bytes.clear();
    return d;
}

// A frame of segments, each packed by DCMTK's encoder (or given as is).
Bytes Frame(const std::vector<Bytes> &segments, bool packed = true) {
    // An RLE frame starts with a header of sixteen 32-bit words: the number of segments, then the
    // offset of each, with zeros for those not used.
    Bytes frame(64, 0);
    auto word = [&frame](size_t i, uint32_t v) { std::memcpy(frame.data() + 4 * i, &v, 4); };
    word(0, uint32_t(segments.size()));
    for (size_t s = 0; s < segments.size(); ++s) {
        // Taken before the segment is appended, so it is where the segment will begin; the first
        // is at 64, right after the header.
        word(s + 1, uint32_t(frame.size()));
        Bytes packed_bytes = segments[s];
        if (packed) {
            DcmRLEEncoder encoder(1);
            encoder.add(segments[s].data(), segments[s].size());
            // The last run or literal is still held back until flush, so the size is right only
            // after it.
            encoder.flush();
            packed_bytes.resize(encoder.size());
            encoder.write(packed_bytes.data());
        }
        frame.insert(frame.end(), packed_bytes.begin(), packed_bytes.end());
    }
    if (frame.size() & 1) frame.push_back(0);  // as the tool pads it
    return frame;
}

// count bytes of a segment: runs and changing bytes.
Bytes Plane(size_t count, uint8_t seed) {
    Bytes plane(count);
    // The first 7 of every 21 bytes repeat the seed and the other 14 rise by 5. With seed 3, bytes
    // 0 to 6 are 3, then 38, 43 and so on, which makes the encoder write both runs and literals.
    for (size_t i = 0; i < count; ++i) plane[i] = uint8_t(i / 7 % 3 == 0 ? seed : seed + i * 5);
    return plane;
}

uint32_t Word(const Bytes &frame, size_t i) {
    uint32_t v;
    std::memcpy(&v, frame.data() + 4 * i, 4);
    return v;
}

struct Case {
    const char *name;
    uint16_t bits, samples, rows, columns;
    // Makes the frame to decode from the correct planes, whole or damaged.
    std::function<Bytes(const std::vector<Bytes> &planes)> frame;
    bool refused = false;
};

Bytes Whole(const std::vector<Bytes> &planes) { return Frame(planes); }

const Case kCases[] = {
    {"8-bit", 8, 1, 5, 7, Whole},
    {"16-bit", 16, 1, 9, 13, Whole},
    {"32-bit", 32, 1, 4, 6, Whole},
    {"8-bit RGB", 8, 3, 6, 5, Whole},
    {"16-bit RGB", 16, 3, 3, 4, Whole},
    {"a frame larger than a stretch", 16, 1, 600, 700, Whole},
    // The last segment's missing bytes repeat its last one.
    {"the last segment cut short", 16, 1, 9, 13,
     [](const std::vector<Bytes> &p) {
         Bytes f = Frame(p);
         // The cut is in the last segment only and leaves the header's offsets as they were; an
         // even number keeps the length even.
         f.resize(f.size() - 20);
         return f;
     }},
    {"the only segment cut short", 8, 1, 600, 700,
     [](const std::vector<Bytes> &p) {
         Bytes f = Frame(p);
         // Clearing the lowest bit rounds half the length down to an even number.
         f.resize(f.size() / 2 & ~size_t{1});
         return f;
     }},
    {"a first segment cut short", 16, 1, 9, 13,
     [](const std::vector<Bytes> &p) {
         // Encoded correctly, but for 107 of the 117 bytes of a 9 by 13 plane. Unlike a short last
         // segment, this is refused.
         Bytes first = p[0];
         first.resize(first.size() - 10);
         return Frame({first, p[1]});
     },
     true},
    {"bytes after a first segment", 16, 1, 9, 13,
     [](const std::vector<Bytes> &p) {
         Bytes f = Frame(p);
         const uint32_t second = Word(f, 2);
         // The extra bytes go between the two segments, so the second one moves by 3 and its
         // offset, word 2 at byte 8, has to move with it.
         f.insert(f.begin() + second, {0x05, 0x05, 0x05});
         const uint32_t moved = second + 3;
         std::memcpy(f.data() + 8, &moved, 4);
         if (f.size() & 1) f.push_back(0);
         return f;
     }},
    // The padding zero completes a run whose value the frame lacks.
    {"a run's value in the padding", 8, 1, 4, 4,
     [](const std::vector<Bytes> &) {
         // 0x00 announces one literal byte, the 7. 0xFE announces a run of 257 - 254 = 3 bytes,
         // whose value would be the next byte; the frame ends there at 67 bytes, and Frame's
         // padding supplies a zero.
         return Frame({Bytes{0x00, 7, 0xFE}}, false);
     }},
    {"a segment too many", 8, 1, 4, 4,
     [](const std::vector<Bytes> &p) {
         // One 8-bit sample a pixel takes one segment, and here are two.
         return Frame({p[0], p[0]});
     },
     true},
    {"a segment too few", 16, 1, 4, 4, [](const std::vector<Bytes> &p) { return Frame({p[0]}); },
     true},
};

class DcmtkRleFrameTest : public testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() { InitReaders(); }
};

TEST_P(DcmtkRleFrameTest, DecodesAsTheCodec) {
    const Case &c = GetParam();
    DcmtkFrameAttributes a{};
    SetTexts(a, UID_RLELosslessTransferSyntax, c.samples == 3 ? "RGB" : "MONOCHROME2");
    a.rows = c.rows;
    a.columns = c.columns;
    a.bits_allocated = a.bits_stored = c.bits;
    a.high_bit = uint16_t(c.bits - 1);
    a.samples_per_pixel = c.samples;
    std::vector<Bytes> planes;
    const size_t count = size_t(c.rows) * c.columns;
    // RLE stores each byte of each sample as a plane of its own: 16-bit RGB has 6. The seeds
    // differ (3, 20, 37 and so on), so planes put in the wrong order would show.
    for (size_t s = 0; s < size_t(c.samples) * (c.bits / 8); ++s)
        planes.push_back(Plane(count, uint8_t(17 * s + 3)));
    const Bytes frame = c.frame(planes);
    const size_t out_size = count * c.samples * (c.bits / 8);
    const Decoded expected = By(DecodeByCodec, a, frame, out_size);
    const Decoded decoded = By(DecodeRleFrame, a, frame, out_size);
    // First the row's own claim about the codec is checked, then DecodeRleFrame is held to the
    // codec's result, down to the wording of the error.
    EXPECT_EQ(expected.error.empty(), !c.refused) << expected.error;
    EXPECT_EQ(decoded.error, expected.error);
    EXPECT_EQ(decoded.bytes, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(Frames, DcmtkRleFrameTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "8-bit RGB" becomes "8_bit_RGB".
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace quelix
