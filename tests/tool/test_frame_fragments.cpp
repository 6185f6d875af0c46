// Which items of encapsulated pixel data hold a frame, by the basic or the
// extended offset table, one item per frame, and by codestream markers
// otherwise; a frame that is not there is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_fragments.h"
#include "types.h"

namespace quelix {
namespace {

using Item = std::vector<uint8_t>;

// The offsets are copied in the host's own byte order, four bytes each, so two offsets make an
// eight-byte item.
Item Table(std::vector<uint32_t> offsets) {
    Item table(offsets.size() * 4);
    std::memcpy(table.data(), offsets.data(), table.size());
    return table;
}

// The Extended Offset Table's value: 8 bytes an offset.
Item Extended(std::vector<uint64_t> offsets) {
    // Eight bytes an offset let a case hold one past 32 bits, which the basic table's entries
    // cannot.
    Item table(offsets.size() * 8);
    std::memcpy(table.data(), offsets.data(), table.size());
    return table;
}

// The default filler of 1 never forms a codestream's first bytes, so these items count as frame
// starts only by a table or by their number.
Item Bytes(size_t n, uint8_t value = 1) { return Item(n, value); }

// A JPEG 2000 codestream's first bytes (SOC, SIZ), then filler.
Item Codestream(size_t n) {
    // n must be at least 4, since the marker bytes are written without a check; the filler 7 keeps
    // a second marker from appearing later in the item.
    Item c = Bytes(n, 7);
    c[0] = 0xff, c[1] = 0x4f, c[2] = 0xff, c[3] = 0x51;
    return c;
}

// first and end are a half-open range of indices into items, where the offset table is item 0. A
// frame held in the first fragment alone is therefore 1, 2, and no frame that is found can have
// end 0, which leaves that value free to mark a refusal.
struct Case {
    const char *name;
    std::vector<Item> items;  // the offset table first
    int32_t frames, index;
    size_t first, end;   // 0, 0: refused
    Item extended = {};  // the Extended Offset Table
};

const std::vector<Case> &Cases() {
    // Offsets count each item's 8-byte header: items of 10, 4, 6 and 2 bytes start at 0, 18, 30
    // and 44. So 20 falls inside the second and is refused, while 18 would start frame 1 at index
    // 2; the last case expects 3, which only the basic table's 30 gives.
    static const std::vector<Case> cases = {
        {"one frame, one item", {{}, Bytes(10)}, 1, 0, 1, 2},
        {"one frame over three items", {{}, Bytes(10), Bytes(4), Bytes(6)}, 1, 0, 1, 4},
        {"one item per frame", {{}, Bytes(10), Bytes(12), Bytes(14)}, 3, 1, 2, 3},
        {"last of one item per frame", {{}, Bytes(10), Bytes(12), Bytes(14)}, 3, 2, 3, 4},
        // Items of 10, 4 | 6, 2: frame 1 starts 10 + 8 + 4 + 8 = 30 bytes in.
        {"offset table, second frame",
         {Table({0, 30}), Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         1,
         3,
         5},
        {"offset table, first frame ends at the second",
         {Table({0, 30}), Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         0,
         1,
         3},
        {"offset table pointing inside an item",
         {Table({0, 20}), Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         1,
         0,
         0},
        {"codestream markers without a table",
         {{}, Codestream(10), Bytes(4), Codestream(8), Bytes(3)},
         2,
         1,
         3,
         5},
        {"first frame by markers", {{}, Codestream(10), Bytes(4), Codestream(8)}, 2, 0, 1, 3},
        {"frame beyond the markers", {{}, Codestream(10), Bytes(4)}, 3, 1, 0, 0},
        {"frame beyond the frames", {{}, Bytes(10)}, 1, 1, 0, 0},
        {"no items but the table", {{}}, 1, 0, 0, 0},
        {"extended offset table, second frame",
         {{}, Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         1,
         3,
         5,
         Extended({0, 30})},
        {"extended offset table, first frame ends at the second",
         {{}, Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         0,
         1,
         3,
         Extended({0, 30})},
        // Past 4 GiB: not the 30 of its low 32 bits.
        {"extended offset beyond the items",
         {{}, Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         1,
         0,
         0,
         Extended({0, (uint64_t{1} << 32) + 30})},
        {"extended offset table of another frame count",
         {{}, Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         1,
         0,
         0,
         Extended({0})},
        {"basic offset table before the extended one",
         {Table({0, 30}), Bytes(10), Bytes(4), Bytes(6), Bytes(2)},
         2,
         1,
         3,
         5,
         Extended({0, 18})},
    };
    return cases;
}

TEST(FrameFragments, FindsOrRefusesEachFrame) {
    for (const Case &c : Cases()) {
        // The spans borrow the bytes of the static table's items, which outlive them.
        std::vector<std::span<const uint8_t>> items(c.items.begin(), c.items.end());
        if (c.end == 0) {
            EXPECT_THROW(FragmentsOfFrame(items, c.frames, c.index, c.extended), Error) << c.name;
            // A refusal returns no range to compare.
            continue;
        }
        const FragmentRange r = FragmentsOfFrame(items, c.frames, c.index, c.extended);
        EXPECT_EQ(r.first, c.first) << c.name;
        EXPECT_EQ(r.end, c.end) << c.name;
    }
}

TEST(FrameFragments, JoinsTheFramesItems) {
    // The spans below point into this vector, so it has to stay alive and unchanged until the join
    // is done.
    const std::vector<Item> owned = {{}, {1, 2}, {3}, {4, 5}};
    const std::vector<std::span<const uint8_t>> items(owned.begin(), owned.end());
    // The end is exclusive: items 1 and 2 are joined in order, and item 3's bytes 4 and 5 stay
    // out.
    EXPECT_EQ(JoinFragments(items, {1, 3}), (Item{1, 2, 3}));
}

}  // namespace
}  // namespace quelix
