#include "dcmtk_rle_frame.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcrledec.h>
#include <dcmtk/dcmdata/dcswap.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "child_process.h"

namespace quelix {
namespace {

// The frame's header: the number of segments, then each one's offset.
uint32_t HeaderWord(const uint8_t *frame, size_t i) {
    const uint8_t *p = frame + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Gives the whole pages of buffer's bytes [0, to) that lie at or after the
// page holding byte from back to the system: bytes already put in place.
// The pages around the buffer, which the allocator may use, stay.
void Release(uint8_t *buffer, size_t from, size_t to) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const size_t back = std::min<size_t>(from, uintptr_t(buffer + from) % page);
    GiveBackPages(buffer + from - back, to - from + back);
}

std::string Text(const OFConditionConst &condition) { return OFCondition(condition).text(); }

}  // namespace

std::string DecodeRleFrame(const DcmtkFrameAttributes &a, const uint8_t *frame, size_t size,
                           uint8_t *out, size_t out_size) {
    // The checks and their order are those of DCMTK's RLE codec.
    if (a.bits_allocated < 8 || a.bits_allocated % 8 != 0)
        return Text(EC_CannotChangeRepresentation);
    const size_t bytes = a.bits_allocated / 8u;
    const size_t samples = std::max<size_t>(a.samples_per_pixel, 1);
    const size_t count = size_t(a.rows) * a.columns;  // the bytes of each segment
    const size_t segments = bytes * samples;
    const size_t frame_bytes = count * segments;
    if (frame_bytes > out_size) return Text(EC_IllegalCall);
    if (count == 0) return Text(EC_MemoryExhausted);
    if (size < 64 || segments > 15 || HeaderWord(frame, 0) != segments)
        return Text(EC_CannotChangeRepresentation);
    std::vector<std::unique_ptr<DcmRLEDecoder>> decoders;
    for (size_t s = 0; s < segments; ++s) {
        // The last segment runs to the frame's end, the others to the next
        // one's offset. The caller refused offsets outside the frame
        // (RleSegmentOffsets), which the codec would read from unchecked.
        const bool last = s + 1 == segments;
        const size_t start = HeaderWord(frame, s + 1);
        const size_t end = last ? size : HeaderWord(frame, s + 2);
        if (end < start) return Text(EC_CannotChangeRepresentation);
        if (end > size) return Text(EC_CorruptedData);
        auto decoder = std::make_unique<DcmRLEDecoder>(count);
        if (decoder->fail()) return Text(EC_MemoryExhausted);
        // The decoder takes a mutable pointer and only reads through it.
        decoder->decompress(const_cast<uint8_t *>(frame + start), end - start);
        // A segment that ends early is an error, but for the last, whose
        // missing bytes repeat its last one.
        if (decoder->size() != count && !last) return Text(EC_CannotChangeRepresentation);
        decoders.push_back(std::move(decoder));
    }
    // Segment s holds byte s % bytes (from the most significant) of sample
    // s / bytes, put in place a stretch of pixels at a time.
    std::vector<uint8_t> repeated(segments, 0);
    for (size_t s = 0; s < segments; ++s)
        if (const size_t n = decoders[s]->size(); n > 0)
            repeated[s] = static_cast<const uint8_t *>(decoders[s]->getOutputBuffer())[n - 1];
    constexpr size_t kStretch = size_t{1} << 18;
    for (size_t from = 0; from < count; from += kStretch) {
        const size_t to = std::min(count, from + kStretch);
        for (size_t s = 0; s < segments; ++s) {
            auto *decoded = static_cast<uint8_t *>(decoders[s]->getOutputBuffer());
            const size_t n = std::min(decoders[s]->size(), to);
            uint8_t *target = out + s / bytes * bytes + (bytes - 1 - s % bytes);
            size_t i = from;
            for (; i < n; ++i) target[i * segments] = decoded[i];
            for (; i < to; ++i) target[i * segments] = repeated[s];
            if (count > kStretch) Release(decoded, from, to);  // a small one is freed whole
        }
    }
    swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, out, Uint32(frame_bytes), sizeof(Uint16));
    return {};
}

}  // namespace quelix
