// The library frame: version text and the entry that only answers true.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "quelixman.h"

// Checks the version text by its bytes: the buffer starts as 0xFF throughout, so a zero terminator
// or any other stray byte stored after the seventh would show, and memcmp needs no end mark.
TEST(GetVersionNo, WritesExactlySevenBytesAndNoTerminator) {
    std::array<char, 16> buffer;
    buffer.fill(static_cast<char>(0xFF));
    GetVersionNo(buffer.data());
    EXPECT_EQ(std::memcmp(buffer.data(), "1.3.1.0", 7), 0);
    for (std::size_t i = 7; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], static_cast<char>(0xFF)) << "byte " << i;
}

TEST(GetVersionNo, NullBufferDoesNothing) { GetVersionNo(nullptr); }

TEST(CreateQuelixDatas, AnswersTrueForAnyArgument) {
    for (int32_t value : {0, 1, -1, INT32_MIN, INT32_MAX, 0x12345678})
        EXPECT_EQ(CreateQuelixDatas(value), 1) << value;
}
