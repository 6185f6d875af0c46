// libFuzzer target for the reading of a decoder worker's record of a parsed
// file (dataset_record.h), which this process treats as untrusted: any bytes
// must either be refused with the tool's own error or give items whose every
// answer stays inside the record (AddressSanitizer catches any read past
// it), and blobs inside the input and the area they name.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dataset_record.h"
#include "types.h"

namespace {

constexpr uint64_t kInput = 4096, kArea = 1024;

// Asks the item everything about each of its elements, and its items the
// same, to the depth the record allows.
void AskEverything(const quelix::RecordItem &item) {
    for (uint32_t tag : {0x00280010u, 0x00281050u, 0x00283006u, 0x00283010u, 0x7FE00010u}) {
        (void)item.Has(tag);
        for (unsigned long pos = 0; pos < 3; ++pos) {
            (void)item.Text(tag, pos);
            (void)item.Unsigned16(tag, pos);
            (void)item.Signed16(tag, pos);
        }
        (void)item.Multiplicity(tag);
        (void)item.Words(tag);
        for (size_t i = 0; i < item.Items(tag); ++i) {
            const auto *child = static_cast<const quelix::RecordItem *>(item.Item(tag, i));
            if (child == nullptr) std::abort();
            AskEverything(*child);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    try {
        const quelix::ParsedRecord r = quelix::ReadRecord({data, size}, kInput, kArea, 4096);
        AskEverything(*r.meta);
        AskEverything(*r.dataset);
        for (const quelix::LocatedPixels &p : r.located)
            for (const quelix::Blob &b : p.blobs) {
                const uint64_t limit = b.where == quelix::record::kInArea ? kArea : kInput;
                if (b.offset > limit || b.length > limit - b.offset) std::abort();
            }
    } catch (const quelix::Error &) {
        // Refused: what a malformed record must get.
    }
    return 0;
}
