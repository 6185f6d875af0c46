// Each export's function-pointer type in quelixman.h (PFN_<name>) is exactly
// the type of its declaration, calling convention included: a host that
// resolves the exports with GetProcAddress calls them through these types.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "quelixman.h"

#define QX_EXPORT(ordinal, name, bytes)                                                 \
    static_assert(std::is_same_v<PFN_##name, decltype(&name)>, "PFN_" #name " differs " \
                                                                            "from " #name);
#include "exports.inc"
#undef QX_EXPORT

namespace {

TEST(PfnTypes, AWindowChangeThroughThePointerTypes) {
    auto record = std::make_unique<DisplayRecord>();
    std::memset(record.get(), 0, sizeof *record);
    const PFN_SetSingleLut16 setSingleLut16 = &SetSingleLut16;
    const PFN_Make8bitImage16 make8bitImage16 = &Make8bitImage16;
    const int16_t samples[2] = {-160, 40};
    uint8_t out[2] = {0xAA, 0xAA};
    record->PixelData = samples;
    record->RowPitch = 2;
    record->ColumnLimit = 2;
    record->RowLimit = 1;
    record->NewWl = 40;
    record->NewWw = 400;
    ASSERT_TRUE(setSingleLut16(record.get()));
    ASSERT_TRUE(make8bitImage16(record.get(), out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
}

}  // namespace
