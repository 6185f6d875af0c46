#include "frame_fragments.h"

#include <cstring>
#include <optional>
#include <string>

#include "types.h"

namespace quelix {
namespace {

using Items = std::span<const std::span<const uint8_t>>;

// Where frame index starts, in bytes from the first item after the basic
// offset table: that table's entry, else the Extended Offset Table's (the
// basic one is then empty). nullopt when neither holds one per frame.
std::optional<uint64_t> FrameOffset(Items items, std::span<const uint8_t> extended, uint64_t frames,
                                    uint64_t index) {
    const std::span<const uint8_t> table = items[0];
    // Little-endian, as the host.
    if (table.size() == 4 * frames) {
        uint32_t offset = 0;
        std::memcpy(&offset, table.data() + 4 * index, 4);
        return offset;
    }
    if (table.empty() && extended.size() == 8 * frames) {
        uint64_t offset = 0;
        std::memcpy(&offset, extended.data() + 8 * index, 8);
        return offset;
    }
    return std::nullopt;
}

// The first item of frame index: the first after the offset table for
// frame 0, one item per frame when there are frames + 1 items, else where
// an offset table points (the sum of the items' bytes and their 8-byte
// headers before it). nullopt when none of these finds it.
std::optional<size_t> StartItem(Items items, std::span<const uint8_t> extended, uint64_t frames,
                                uint64_t index) {
    const uint64_t count = items.size();
    if (frames < 1 || count <= frames || index >= frames) return std::nullopt;
    if (index == 0) return 1;
    if (count == frames + 1) return index + 1;
    const std::optional<uint64_t> found = FrameOffset(items, extended, frames, index);
    if (!found) return std::nullopt;
    const uint64_t offset = *found;
    uint64_t bytes = 0;
    for (size_t i = 1; bytes < offset && i < count; ++i) {
        bytes += items[i].size() + 8;
        if (bytes == offset && i + 1 < count) return i + 1;
    }
    return std::nullopt;
}

bool StartsCodestream(std::span<const uint8_t> b) {
    if (b.size() < 4) return false;
    return (b[0] == 0xff && b[1] == 0x4f && b[2] == 0xff && b[3] == 0x51) ||
           (b.size() >= 8 && b[4] == 'j' && b[5] == 'P');
}

}  // namespace

FragmentRange FragmentsOfFrame(Items items, int32_t frames, int32_t index,
                               std::span<const uint8_t> extended) {
    FragmentRange r{0, items.size()};
    if (const auto first = StartItem(items, extended, uint64_t(frames), uint64_t(index))) {
        r.first = *first;
        if (index + 1 < frames) {
            if (const auto next =
                    StartItem(items, extended, uint64_t(frames), uint64_t(index) + 1)) {
                r.end = *next;
            } else if (StartsCodestream(items[r.first])) {
                // Frame 0 is always found; where the next starts, a
                // codestream's markers say (rather than every item after).
                for (size_t i = r.first + 1; i < items.size(); ++i)
                    if (StartsCodestream(items[i])) {
                        r.end = i;
                        break;
                    }
            }
        }
    } else {
        int32_t seen = -1;
        r.first = items.size();
        for (size_t i = 1; i < items.size(); ++i) {
            if (!StartsCodestream(items[i])) continue;
            if (++seen == index) r.first = i;
            if (seen == index + 1) {
                r.end = i;
                break;
            }
        }
    }
    if (r.first < 1 || r.first >= r.end || r.end > items.size())
        throw Error("frame " + std::to_string(index + 1) +
                    " is not in the encapsulated pixel data");
    return r;
}

std::vector<uint8_t> JoinFragments(Items items, FragmentRange range) {
    const Items fragments = items.subspan(range.first, range.end - range.first);
    std::vector<uint8_t> bytes(JoinedSize(fragments));
    JoinInto(fragments, bytes.data());
    return bytes;
}

size_t JoinedSize(Items fragments) {
    size_t size = 0;
    for (const std::span<const uint8_t> fragment : fragments) size += fragment.size();
    return size;
}

void JoinInto(Items fragments, uint8_t *to) {
    for (const std::span<const uint8_t> fragment : fragments) {
        if (fragment.empty()) continue;  // an empty span's data() may be null
        std::memcpy(to, fragment.data(), fragment.size());
        to += fragment.size();
    }
}

}  // namespace quelix
