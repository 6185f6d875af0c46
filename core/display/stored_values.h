// A frame's raw samples turned into its stored values: BitsStored bits
// ending at HighBit of each BitsAllocated-bit sample, sign-extended for
// signed pixel data. The tool (after its toolkit's decode) and the browser
// (on the bytes the file holds) both go through here.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "display_attributes.h"

namespace quelix {

// The stored value of a raw sample shifted right by `shift` first.
struct StoredValue {
    int shift;
    uint32_t mask;
    uint32_t sign_bit;
    bool is_signed;
    int32_t operator()(uint32_t raw) const {
        const uint32_t v = (raw >> shift) & mask;
        return is_signed && (v & sign_bit) ? int32_t(v) - int32_t(mask) - 1 : int32_t(v);
    }
};

// shift: the bits below the stored ones (HighBit + 1 - BitsStored for
// samples as stored; 0 for a decoder's output that is the stored value).
StoredValue StoredValueOf(const DicomAttributes &a, int shift);

// The Rows x Columns stored values (or count of them: a colour frame's
// samples) of 8- or 16-bit samples at the start of `samples`, 16-bit words
// in byte order `order`; refuses (quelix::Error) fewer bytes than the
// samples need.
std::vector<int32_t> StoredValues(const DicomAttributes &a, std::span<const uint8_t> samples,
                                  std::endian order, size_t count = 0);

// The Rows x Columns stored values of 1-bit samples, packed eight to a byte
// with the first in the lowest bit, from bit `first_bit` of `bits` on (the
// frames of a multi-frame image need not start on a byte); refuses
// (quelix::Error) fewer bits than the samples need.
std::vector<int32_t> StoredBits(const DicomAttributes &a, std::span<const uint8_t> bits,
                                uint64_t first_bit);

}  // namespace quelix
