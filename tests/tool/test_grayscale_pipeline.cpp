// The pipeline's parts that the end-to-end tests reach only through chosen
// files: the reading of decimal strings, the ties of the linear functions,
// and the claim that decides the conversion path — where the tool uses the
// library's window for a stored window, the library's table is exactly the
// window's function.
#include <gtest/gtest.h>

#include <memory>

#include "dicom_attributes.h"
#include "grayscale_pipeline.h"
#include "quelixman.h"

namespace quelix {
namespace {

TEST(ParseDecimal, WholeTextIsOneFiniteNumber) {
    const struct {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"40", 40}, {" -1.5E2 ", -150}, {"+3", 3},     {"0.25", 0.25}, {"abc", {}}, {"", {}},
        {"  ", {}}, {"1 2", {}},        {"1e400", {}}, {"inf", {}},    {"nan", {}}, {"40abc", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << "'" << c.text << "'";
}

TEST(WindowOutput, EdgesAndTies) {
    const struct {
        VoiFunction function;
        double center, width, x;
        int display;
    } cases[] = {
        // LINEAR width 1 is a threshold at c - 1/2.
        {VoiFunction::Linear, 10, 1, 9, 0},
        {VoiFunction::Linear, 10, 1, 10, 255},
        // Exactly halfway between two bytes rounds up: 255 * 40 / 400 = 25.5.
        {VoiFunction::LinearExact, 40, 400, -120, 26},
        // LINEAR 40/400 inside: 255 * (x + 160) / 399; x = -160 is the lower edge.
        {VoiFunction::Linear, 40, 400, -160, 0},
        {VoiFunction::Linear, 40, 400, -159, 1},
        {VoiFunction::Linear, 40, 400, 239, 255},
        {VoiFunction::Linear, 40, 400, 238, 254},
        {VoiFunction::Sigmoid, 40, 400, 40, 128},  // 127.5 rounds up
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayByte(WindowOutput(c.function, c.center, c.width, c.x)), c.display)
            << NameOf(c.function) << " " << c.center << "/" << c.width << " at " << c.x;
}

// A Presentation LUT's P-values are scaled to bytes and rounded, not cut to
// their top 8 bits; its input is the VOI output rounded half up and held to
// the LUT's inputs.
TEST(PresentationLut, BytesRoundAndInputsClamp) {
    const struct {
        int bits;
        uint16_t value;
        int byte;
    } values[] = {{8, 200, 200}, {12, 8, 0},   {12, 9, 1},      {12, 4095, 255},
                  {16, 200, 1},  {16, 127, 0}, {16, 65535, 255}};
    for (const auto &v : values) {
        StoredLut lut;
        lut.bits = v.bits;
        lut.data = {v.value};
        EXPECT_EQ(PresentationBytes(lut)[0], v.byte) << v.bits << " bits, " << v.value;
    }
    std::vector<uint8_t> identity(256);
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = uint8_t(i);
    const struct {
        double input;
        int byte;
    } inputs[] = {
        {-7, 0},
        {0.49, 0},
        {0.5, 1},
        {254.5, 255},
        {300, 255},
        // The library's ramp from -160 over 400 at -120: 255 * 40 / 400 = 25.5.
        {RampOutput(-160, 400, -120, 255), 26},
        {RampOutput(-160, 400, -160, 255), 0},
        {RampOutput(-160, 400, 240, 255), 255},
        {RampOutput(-160, 400, 241, 255), 255},
    };
    for (const auto &c : inputs) EXPECT_EQ(Presented(identity, c.input), c.byte) << c.input;
    // Onto 4096 inputs a halfway output stays exactly halfway (then rounds up).
    EXPECT_EQ(WindowOutput(VoiFunction::LinearExact, 40, 400, -120, 4095), 409.5);
}

DicomAttributes WithWindow(VoiFunction function, double center, double width) {
    DicomAttributes a;
    a.bits_allocated = a.bits_stored = 16;
    a.is_signed = true;
    a.function = function;
    StoredWindow w;
    w.center = center;
    w.width = width;
    a.windows.push_back(w);
    return a;
}

TEST(LibraryWindowOf, OnlyWhereTheLibraryRampIsTheFunction) {
    const struct {
        VoiFunction function;
        double center, width;
        std::optional<FileWindow> library;
    } cases[] = {
        {VoiFunction::Linear, 40, 400, FileWindow{40, 399}},
        {VoiFunction::Linear, 40.5, 401, FileWindow{40, 400}},
        {VoiFunction::Linear, -600, 1500, FileWindow{-600, 1499}},
        {VoiFunction::Linear, 40, 401, std::nullopt},  // lower edge -160.5
        {VoiFunction::Linear, 40, 2, FileWindow{40, 1}},
        {VoiFunction::Linear, 40, 1, std::nullopt},  // a threshold: width 0
        {VoiFunction::LinearExact, 40, 400, FileWindow{40, 400}},
        {VoiFunction::LinearExact, 40.5, 401, FileWindow{41, 401}},
        {VoiFunction::LinearExact, -7, 3, std::nullopt},
        {VoiFunction::LinearExact, 40, 400.5, std::nullopt},
        {VoiFunction::Sigmoid, 40, 400, std::nullopt},
    };
    auto record = std::make_unique<DisplayRecord>();
    for (const auto &c : cases) {
        const DicomAttributes a = WithWindow(c.function, c.center, c.width);
        const VoiChoice choice{VoiChoice::Kind::Window, 0};
        const auto library = LibraryWindowOf(a, choice);
        ASSERT_EQ(library.has_value(), c.library.has_value())
            << NameOf(c.function) << " " << c.center << "/" << c.width;
        if (!library) continue;
        EXPECT_EQ(library->level, c.library->level);
        EXPECT_EQ(library->width, c.library->width);
        // The library's table for that window is the function at every value.
        *record = {};
        record->NewWl = library->level;
        record->NewWw = library->width;
        ASSERT_TRUE(SetSingleLut16(record.get()));
        for (int32_t x = -32768; x <= 32767; ++x)
            ASSERT_EQ(record->Lut[x + 32768],
                      DisplayByte(WindowOutput(c.function, c.center, c.width, x)))
                << NameOf(c.function) << " " << c.center << "/" << c.width << " at " << x;
    }
}

TEST(LibraryWindowOf, NotOnFractionalModalityValues) {
    DicomAttributes a = WithWindow(VoiFunction::Linear, 40, 400);
    a.slope = 0.5;
    EXPECT_FALSE(LibraryWindowOf(a, {VoiChoice::Kind::Window, 0}));
    a.slope = 1;
    a.intercept = -1024.5;
    EXPECT_FALSE(LibraryWindowOf(a, {VoiChoice::Kind::Window, 0}));
}

}  // namespace
}  // namespace quelix
