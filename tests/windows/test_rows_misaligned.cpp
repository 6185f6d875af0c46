// Every kernel row of the 32-bit build called with the stack at each 4-byte
// step modulo 64, as 32-bit Windows hosts may call: the rows' vector code
// must realign what it keeps on the stack. The exports are tested so from a
// host (host_test.c), but there only the best row of the machine runs; here
// every row the machine has does, each against the plain lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "convert.h"
#include "reference.h"
#include "stack_call.h"

namespace {

constexpr int32_t kWidth = 512;
constexpr int32_t kHeight = 40;

uint32_t Slot(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t Low(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
uint32_t High(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }

// The trampoline takes any function as FARPROC; through void (*)(void),
// the type that casts to any other without a warning.
template <class Fn>
FARPROC Address(Fn *fn) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(fn));
}

// Calls fn with the arguments at `residue` modulo 64, after checking with
// the probe that the stack is really there; returns the callee's eax.
uint32_t CallWithStackAt(FARPROC fn, std::vector<uint32_t> args, int32_t residue) {
    uint32_t seen = 0;
    CallAt(reinterpret_cast<FARPROC>(StackProbe), args.data(), static_cast<int32_t>(args.size()),
           residue, &seen);
    EXPECT_EQ(seen % 64, static_cast<uint32_t>(residue)) << "the stack is not where intended";
    uint32_t result = 0;
    CallAt(fn, args.data(), static_cast<int32_t>(args.size()), residue, &result);
    return result;
}

struct Case {
    const char *what;
    bool sixteen;
    int32_t level, width;
};

TEST(KernelRowsOnAMisalignedStack, GiveTheLookupBytes) {
    std::mt19937 rng(41);
    std::vector<int16_t> samples(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto &s : samples)
        s = static_cast<int16_t>(std::uniform_int_distribution<int>(-2500, 4500)(rng));
    std::vector<uint8_t> out(samples.size()), expected(samples.size());
    auto r = ref::NormalRecord();
    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    for (const Case c : {Case{"16-bit", true, 40, 400}, Case{"16-bit wide", true, 0, 32767},
                         Case{"12-bit with its tail", false, 1000, 6000}}) {
        r->NewWl = c.level, r->NewWw = c.width;
        std::memset(r->Lut, 0, sizeof r->Lut);  // the 12-bit table's tail: one value
        ASSERT_TRUE(c.sixteen ? SetSingleLut16(r.get()) : SetSingleLut(r.get()));
        const int64_t offset = c.sixteen ? qx::kOffset16 : r->LutOffset;
        for (std::size_t i = 0; i < samples.size(); ++i)
            expected[i] = ref::Looked(*r, offset, samples[i]);
        qx::ArithmeticMap map{};
        ASSERT_TRUE(c.sixteen ? qx::PrepareSingle(r->CurWl, r->CurWw, offset, map)
                              : qx::PrepareRecord12(*r, map));
        for (const qx::KernelRow &row : qx::KernelRows()) {
            if (!row.supported()) continue;
            for (int32_t residue = 0; residue < 64; residue += 4) {
                SCOPED_TRACE(::testing::Message() << row.name << ", " << c.what << ", stack at "
                                                  << residue << " modulo 64");
                const auto matches =
                    CallWithStackAt(Address(row.tableMatches),
                                    {Slot(&map), static_cast<uint32_t>(qx::Estimate::Corrected),
                                     Slot(r->Lut), Low(offset), High(offset)},
                                    residue);
                EXPECT_EQ(matches & 0xFF, 1u);
                CallWithStackAt(Address(row.mapRun),
                                {Slot(&map), static_cast<uint32_t>(qx::Estimate::Corrected),
                                 Slot(samples.data()), static_cast<uint32_t>(n), Slot(out.data())},
                                residue);
                EXPECT_EQ(out, expected) << "mapping";
                std::fill(out.begin(), out.end(), 0);
                CallWithStackAt(Address(row.lookupClamped),
                                {Slot(samples.data()), static_cast<uint32_t>(n), Slot(r->Lut),
                                 Low(offset), High(offset), Slot(out.data())},
                                residue);
                EXPECT_EQ(out, expected) << "lookup";
                // A host's edit of the entry of one sample, patched after the
                // kernel.
                const int16_t edited = samples[777];
                r->Lut[edited + offset] ^= 0x33;
                for (std::size_t i = 0; i < samples.size(); ++i)
                    if (samples[i] == edited) expected[i] ^= 0x33;
                row.mapRun(map, qx::Estimate::Corrected, samples.data(), n, out.data());
                uint32_t span = 0;
                const qx::SampleSpan differing{edited, edited};
                std::memcpy(&span, &differing, sizeof span);
                CallWithStackAt(Address(row.patchRun),
                                {Slot(samples.data()), static_cast<uint32_t>(n), Slot(r->Lut),
                                 Low(offset), High(offset), span, Slot(out.data())},
                                residue);
                EXPECT_EQ(out, expected) << "patch";
                r->Lut[edited + offset] ^= 0x33;
                for (std::size_t i = 0; i < samples.size(); ++i)
                    if (samples[i] == edited) expected[i] ^= 0x33;
            }
        }
    }
}

}  // namespace
