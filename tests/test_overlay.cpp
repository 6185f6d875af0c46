// The window value overlay: which texts are drawn where, measured how.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quelixman.h"

namespace {

// One callback: a drawn text with its position, or a measured text (x and y
// unused).
struct Call {
    enum Kind { kDraw, kMeasure } kind;
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
    // Compares kind, text and position. Measured texts keep x and y at 0, so for them the kind and
    // text decide. Comparing two vectors of calls therefore checks their order and number as well.
    bool operator==(const Call &) const = default;
};

// GoogleTest prints calls through this operator when a comparison fails. The quotes make the
// leading spaces of padded labels visible.
std::ostream &operator<<(std::ostream &out, const Call &call) {
    if (call.kind == Call::kMeasure) return out << "measure \"" << call.text << '"';
    return out << "draw \"" << call.text << "\" at (" << call.x << ", " << call.y << ')';
}

Call Draw(std::string text, int32_t x, int32_t y) {
    return Call{Call::kDraw, std::move(text), x, y};
}
Call Measure(std::string text) { return Call{Call::kMeasure, std::move(text)}; }

// A text's width is the sum of its character codes: not proportional to its
// length, so measuring any other text than the intended sample shows.
int32_t CodeSum(const std::string &text) {
    int32_t sum = 0;
    for (unsigned char c : text) sum += c;
    return sum;
}
// The sum is 43 for the plus sign and 5 * 56 for the eights, 323 in all. With WwTextX at 300 the
// upper window's width text is therefore expected at x = -23.
const int32_t kWidthShift = CodeSum("+88888");
// 78 + 76 + 56 = 210. On a single window the NL label lands at 300 - 210 = 90; on a double window
// both shifts add up and it lands at 300 - 323 - 210 = -233.
const int32_t kNlShift = CodeSum("NL8");

// A canvas that records every callback in order.
struct RecordingCanvas {
    // Has to stay the first member: the callbacks receive a pointer to this part, and Of casts it
    // back to the whole object, which works only while both have the same address.
    QuelixCanvas canvas;
    std::vector<Call> calls;

    RecordingCanvas() : canvas{&TextAt, &TextWidth} {}

    static RecordingCanvas &Of(QuelixCanvas *c) { return *reinterpret_cast<RecordingCanvas *>(c); }
    static void QX_CALL TextAt(QuelixCanvas *c, int32_t x, int32_t y, const char *text) {
        // Draw takes a std::string, so the text is copied during the callback and the record of
        // calls doesn't depend on the library's buffer afterwards.
        Of(c).calls.push_back(Draw(text, x, y));
    }
    static int32_t QX_CALL TextWidth(QuelixCanvas *c, const char *text) {
        // Measuring is recorded too, so a test sees which sample text was measured and at what
        // point between the draws.
        Of(c).calls.push_back(Measure(text));
        return CodeSum(text);
    }
};

// The four values differ, so a text drawn with the other label's x or y can't pass.
constexpr int32_t kWwX = 300, kWwY = 20, kWlX = 310, kWlY = 40;

// The record is about 70 KiB: kept on the heap, zeroed, with a canvas.
struct Fixture {
    std::unique_ptr<DisplayRecord> record = std::make_unique<DisplayRecord>();
    OverlayLayout layout{};
    RecordingCanvas canvas;

    Fixture() {
        // The record points into this same fixture. Moving a Fixture would leave the pointer aimed
        // at the old object, so tests create it in place and keep it there.
        record->DisplayBitmap = &canvas.canvas;
        layout.WwTextX = kWwX;
        layout.WwTextY = kWwY;
        layout.WlTextX = kWlX;
        layout.WlTextY = kWlY;
    }
    // Returns everything recorded since the fixture was made. The list isn't cleared, so a second
    // Run would also return the calls of the first.
    std::vector<Call> Run() {
        SetDisplayWwWl(record.get(), &layout);
        return canvas.calls;
    }
};

// Width comes first, as in the label order: {400, 40} is shown as W400 and +40.
struct Window {
    int32_t width;
    int32_t level;
};

// One record state and the full sequence of callbacks it must cause. The lower window, or the
// single one, is drawn first at the layout's positions; the upper window follows, shifted left by
// the measured width of "+88888"; the NL label comes last, further left again.
struct OverlayCase {
    const char *name;
    int32_t doubleWindow;
    Window single;  // CurWw/CurWl
    Window upper;   // CurWw1/CurWl1
    Window lower;   // CurWw2/CurWl2
    // Two characters without room for a guaranteed terminator. The cases show that the first one
    // decides: {'1', 'x'} gives the EW label, while {0, '1'} and {'0', '1'} give the plain one.
    // With a double window the EW label goes to the upper window.
    char ewMark[2];
    uint8_t nlNumber;
    std::vector<Call> expected;
};

// Makes GoogleTest show the case's name as the parameter value instead of a dump of its bytes.
void PrintTo(const OverlayCase &c, std::ostream *out) { *out << c.name; }

class OverlayTexts : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayTexts, DrawsLabelsInOrderAtTheirPositions) {
    const OverlayCase &c = GetParam();
    Fixture f;
    f.record->DoubleWindow = c.doubleWindow;
    f.record->CurWw = c.single.width;
    f.record->CurWl = c.single.level;
    f.record->CurWw1 = c.upper.width;
    f.record->CurWl1 = c.upper.level;
    f.record->CurWw2 = c.lower.width;
    f.record->CurWl2 = c.lower.level;
    f.record->EwMark[0] = c.ewMark[0];
    f.record->EwMark[1] = c.ewMark[1];
    f.record->NlNumber = c.nlNumber;
    // The requested values must not be what is shown.
    f.record->NewWw = f.record->NewWw1 = f.record->NewWw2 = 9999;
    f.record->NewWl = f.record->NewWl1 = f.record->NewWl2 = -9999;
    // The whole list is compared, so an extra, missing or reordered callback fails just like a
    // wrong text or position.
    EXPECT_EQ(f.Run(), c.expected);
}

const Window kNone{777, 777};  // values of the mode that is not shown

// Labels are right-aligned to seven characters: W400 gets three spaces in front and EW32767 none.
// Longer ones stay as they are up to ten characters, counting letters and sign, and are then cut:
// W2147483647 has eleven and loses its last digit, and EW-2147483647 becomes EW-2147483. The NL
// label is not padded, and a number of 0 leaves it out together with its measurement.
INSTANTIATE_TEST_SUITE_P(
    SetDisplayWwWl, OverlayTexts,
    ::testing::Values(OverlayCase{"SingleWindow",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {'0', '0'},
                                  0,
                                  {Draw("   W400", kWwX, kWwY), Draw("    +40", kWlX, kWlY)}},
                      OverlayCase{"LevelZeroHasPlusSign",
                                  0,
                                  {1, 0},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  0,
                                  {Draw("     W1", kWwX, kWwY), Draw("     +0", kWlX, kWlY)}},
                      OverlayCase{"NegativeLevelHasMinusSign",
                                  0,
                                  {400, -500},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  0,
                                  {Draw("   W400", kWwX, kWwY), Draw("   -500", kWlX, kWlY)}},
                      OverlayCase{"NegativeWidthIsPlainDecimal",
                                  0,
                                  {-5, -1},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  0,
                                  {Draw("    W-5", kWwX, kWwY), Draw("     -1", kWlX, kWlY)}},
                      OverlayCase{"EwMarkOneSelectsEwLabel",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {'1', 'x'},
                                  0,
                                  {Draw("  EW400", kWwX, kWwY), Draw("    +40", kWlX, kWlY)}},
                      OverlayCase{"EwMarkOneThenZeroSelectsEwLabel",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {'1', 0},
                                  0,
                                  {Draw("  EW400", kWwX, kWwY), Draw("    +40", kWlX, kWlY)}},
                      OverlayCase{"EwMarkZeroMeansPlainLabel",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {'0', '1'},
                                  0,
                                  {Draw("   W400", kWwX, kWwY), Draw("    +40", kWlX, kWlY)}},
                      OverlayCase{"EwMarkEmptyBeforeOneMeansPlainLabel",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {0, '1'},
                                  0,
                                  {Draw("   W400", kWwX, kWwY), Draw("    +40", kWlX, kWlY)}},
                      OverlayCase{"SevenCharacterLabelHasNoPadding",
                                  0,
                                  {32767, -32768},
                                  kNone,
                                  kNone,
                                  {'1', 0},
                                  0,
                                  {Draw("EW32767", kWwX, kWwY), Draw(" -32768", kWlX, kWlY)}},
                      OverlayCase{"LongerLabelsStayUnpadded",
                                  0,
                                  {12345678, 1234567},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  0,
                                  {Draw("W12345678", kWwX, kWwY), Draw("+1234567", kWlX, kWlY)}},
                      OverlayCase{"NumberTextsAreCutToTenCharacters",
                                  0,
                                  {INT32_MAX, INT32_MIN},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  0,
                                  {Draw("W214748364", kWwX, kWwY), Draw("-214748364", kWlX, kWlY)}},
                      OverlayCase{"EwAndPlusTextsAreCutToTenCharacters",
                                  0,
                                  {-2147483647, INT32_MAX},
                                  kNone,
                                  kNone,
                                  {'1', 0},
                                  0,
                                  {Draw("EW-2147483", kWwX, kWwY), Draw("+214748364", kWlX, kWlY)}},
                      OverlayCase{"DoubleWindow",
                                  1,
                                  kNone,
                                  {200, 300},
                                  {100, 0},
                                  {'1', '1'},
                                  0,
                                  {Draw("   W100", kWwX, kWwY), Draw("     +0", kWlX, kWlY),
                                   Measure("+88888"), Draw("  EW200", kWwX - kWidthShift, kWwY),
                                   Draw("   +300", kWlX - kWidthShift, kWlY)}},
                      OverlayCase{"AnyNonZeroDoubleWindowFlag",
                                  2,
                                  kNone,
                                  {200, -300},
                                  {100, -1000},
                                  {0, 0},
                                  0,
                                  {Draw("   W100", kWwX, kWwY), Draw("  -1000", kWlX, kWlY),
                                   Measure("+88888"), Draw("   W200", kWwX - kWidthShift, kWwY),
                                   Draw("   -300", kWlX - kWidthShift, kWlY)}},
                      OverlayCase{"NlLabelOnSingleWindow",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  3,
                                  {Draw("   W400", kWwX, kWwY), Draw("    +40", kWlX, kWlY),
                                   Measure("NL8"), Draw("NL3", kWwX - kNlShift, kWwY)}},
                      OverlayCase{"NlLabelOnDoubleWindow",
                                  1,
                                  kNone,
                                  {200, 300},
                                  {100, 0},
                                  {0, 0},
                                  3,
                                  {Draw("   W100", kWwX, kWwY), Draw("     +0", kWlX, kWlY),
                                   Measure("+88888"), Draw("   W200", kWwX - kWidthShift, kWwY),
                                   Draw("   +300", kWlX - kWidthShift, kWlY), Measure("NL8"),
                                   Draw("NL3", kWwX - kWidthShift - kNlShift, kWwY)}},
                      OverlayCase{"NlLabelIsNotPadded",
                                  0,
                                  {400, 40},
                                  kNone,
                                  kNone,
                                  {0, 0},
                                  255,
                                  {Draw("   W400", kWwX, kWwY), Draw("    +40", kWlX, kWlY),
                                   Measure("NL8"), Draw("NL255", kWwX - kNlShift, kWwY)}}),
    [](const ::testing::TestParamInfo<OverlayCase> &info) { return info.param.name; });

TEST(SetDisplayWwWl, NullRecordLayoutOrCanvasDoesNothing) {
    Fixture f;
    // Gives the record a real window value, so the missing layout, not an empty record, is what
    // keeps the second call from drawing.
    f.record->CurWw = 400;
    SetDisplayWwWl(nullptr, &f.layout);
    SetDisplayWwWl(f.record.get(), nullptr);
    SetDisplayWwWl(nullptr, nullptr);
    EXPECT_TRUE(f.canvas.calls.empty());
    f.record->DisplayBitmap = nullptr;
    SetDisplayWwWl(f.record.get(), &f.layout);
    // The list is still empty from the first three calls, so this check covers the call with the
    // detached canvas alone.
    EXPECT_TRUE(f.canvas.calls.empty());
}

// Positions pass through unchanged, also off the bitmap; a shift that would
// leave the int32 range stops at its end.
TEST(SetDisplayWwWl, PositionsAtTheEdgesOfTheRange) {
    struct PositionCase {
        int32_t wwX, wwY, wlX, wlY;
        int32_t upperWwX, upperWlX, nlX;
    };
    // With the shift of 323, the first row expects -50 - 323 = -373 for the upper width text. In
    // the second, INT32_MIN + 100 can't move 323 to the left and is held at INT32_MIN. The third
    // starts at the top of the range, where the full shift fits. Only x is ever shifted; the upper
    // texts and the NL label reuse the y of the lower ones.
    const PositionCase cases[] = {
        {-50, -60, -70, -80, -50 - kWidthShift, -70 - kWidthShift, -50 - kWidthShift - kNlShift},
        {INT32_MIN, INT32_MAX, INT32_MIN + 100, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, 0, INT32_MAX, 0, INT32_MAX - kWidthShift, INT32_MAX - kWidthShift,
         INT32_MAX - kWidthShift - kNlShift},
    };
    for (const PositionCase &c : cases) {
        Fixture f;
        f.record->DoubleWindow = 1;
        // Both windows get width 1 and level 0, so their texts are equal and the positions alone
        // tell the two apart.
        f.record->CurWw1 = f.record->CurWw2 = 1;
        f.record->NlNumber = 1;
        f.layout.WwTextX = c.wwX;
        f.layout.WwTextY = c.wwY;
        f.layout.WlTextX = c.wlX;
        f.layout.WlTextY = c.wlY;
        const std::vector<Call> expected = {Draw("     W1", c.wwX, c.wwY),
                                            Draw("     +0", c.wlX, c.wlY),
                                            Measure("+88888"),
                                            Draw("     W1", c.upperWwX, c.wwY),
                                            Draw("     +0", c.upperWlX, c.wlY),
                                            Measure("NL8"),
                                            Draw("NL1", c.nlX, c.wwY)};
        EXPECT_EQ(f.Run(), expected) << "WwTextX " << c.wwX << ", WlTextX " << c.wlX;
    }
}

// A canvas whose measuring answers an extreme width: the shifts stay in the
// int32 range.
TEST(SetDisplayWwWl, ExtremeTextWidthsAreHeldToTheRange) {
    struct WideCanvas {
        // First member for the same reason as in RecordingCanvas: TextAt casts the canvas pointer
        // back to the whole object.
        QuelixCanvas canvas{&TextAt, &TextWidth};
        std::vector<int32_t> xs;
        static void QX_CALL TextAt(QuelixCanvas *c, int32_t x, int32_t, const char *) {
            reinterpret_cast<WideCanvas *>(c)->xs.push_back(x);
        }
        static int32_t QX_CALL TextWidth(QuelixCanvas *, const char *text) {
            // The two samples are told apart by their first character: "+88888" starts with a plus
            // sign and gets the largest width, "NL8" gets the smallest.
            return text[0] == '+' ? INT32_MAX : INT32_MIN;
        }
    };
    WideCanvas canvas;
    Fixture f;
    f.record->DisplayBitmap = &canvas.canvas;
    f.record->DoubleWindow = 1;
    f.record->NlNumber = 1;
    f.layout.WwTextX = -10;
    f.layout.WlTextX = 10;
    SetDisplayWwWl(f.record.get(), &f.layout);
    // "+88888" shifts by INT32_MAX, then "NL8" by INT32_MIN: -1 in all.
    const std::vector<int32_t> expected = {-10, 10, INT32_MIN, 10 - INT32_MAX, -10 + 1};
    // The upper width text would be at -10 - INT32_MAX, which is below the range, so it is held at
    // INT32_MIN, whereas 10 - INT32_MAX still fits. The NL label needs the shifts summed in a
    // wider type before they are applied: the sum is -1 and gives -9. Subtracting INT32_MIN from
    // the already held position would give 0 instead.
    EXPECT_EQ(canvas.xs, expected);
}

TEST(SetDisplayWwWl, WritesNothingInTheRecords) {
    Fixture f;
    auto before = std::make_unique<DisplayRecord>();
    // The pattern leaves no field at zero, so NlNumber is 90 and the NL label is drawn as well.
    // The fill also overwrites the canvas pointer, so DisplayBitmap has to be set after it and
    // before the copy is taken.
    std::memset(f.record.get(), 0x5A, sizeof(DisplayRecord));
    f.record->DisplayBitmap = &f.canvas.canvas;
    f.record->DoubleWindow = 1;
    std::memcpy(before.get(), f.record.get(), sizeof(DisplayRecord));
    std::memset(f.layout.HostArea, 0xA5, sizeof f.layout.HostArea);
    const OverlayLayout layoutBefore = f.layout;
    // Shows that the overlay really drew something; if it had returned early, the two comparisons
    // below would prove nothing.
    ASSERT_FALSE(f.Run().empty());
    EXPECT_EQ(std::memcmp(before.get(), f.record.get(), sizeof(DisplayRecord)), 0);
    EXPECT_EQ(std::memcmp(&layoutBefore, &f.layout, sizeof f.layout), 0);
}

// A C++ host's callback throws: the exception reaches the caller, and the
// leak check of the sanitizer build finds nothing left behind.
struct CanvasError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ThrowingCanvas {
    QuelixCanvas canvas{&TextAt, &TextWidth};
    // The number of draws that succeed before one throws: 0 makes the first draw throw, 3 lets
    // three through and throws at the fourth.
    int drawsBeforeThrow;
    int draws = 0;
    bool throwOnMeasure;

    static ThrowingCanvas &Of(QuelixCanvas *c) { return *reinterpret_cast<ThrowingCanvas *>(c); }
    static void QX_CALL TextAt(QuelixCanvas *c, int32_t, int32_t, const char *text) {
        ThrowingCanvas &self = Of(c);
        // The counter is compared before it is incremented, so draws holds the number of earlier
        // draws at this point.
        if (self.draws++ == self.drawsBeforeThrow) throw CanvasError(std::string("draw ") + text);
    }
    static int32_t QX_CALL TextWidth(QuelixCanvas *c, const char *text) {
        if (Of(c).throwOnMeasure) throw CanvasError(std::string("measure ") + text);
        // With no exception wanted, a small fixed width is enough, because this test checks
        // messages and not positions.
        return 10;
    }
};

TEST(SetDisplayWwWl, CanvasExceptionReachesTheCaller) {
#if defined(_WIN32)
    // GTEST_SKIP returns from the test, so the cases below don't run on Windows.
    GTEST_SKIP() << "not on Windows: QuelixMan.dll carries its own static copy of the C++ "
                    "runtime, whose unwind tables the program's runtime cannot see, so a C++ "
                    "exception cannot unwind through the DLL (see docs/windows-hosts.md)";
#endif
    struct ThrowCase {
        int drawsBeforeThrow;
        bool throwOnMeasure;
        const char *message;
    };
    // The rows follow the drawing order of a double window: lower width, lower level, measuring,
    // upper width, upper level, NL label. 99 is more than the five draws made, so in that row the
    // exception can come only from measuring. The spaces after "draw" are one separator plus the
    // label's own padding.
    const ThrowCase cases[] = {
        {0, false, "draw    W100"},  // the first text drawn
        {99, true, "measure +88888"},
        {3, false, "draw     +40"},  // the upper window's level
        {4, false, "draw NL7"},
    };
    for (const ThrowCase &c : cases) {
        // draws isn't named here and keeps its default of 0, so the count starts afresh for each
        // case.
        ThrowingCanvas canvas{.drawsBeforeThrow = c.drawsBeforeThrow,
                              .throwOnMeasure = c.throwOnMeasure};
        Fixture f;
        f.record->DisplayBitmap = &canvas.canvas;
        f.record->DoubleWindow = 1;
        // The lower window gets the width and the upper one the level, and the rest stays zero.
        // W100 and +40 thus each identify one window in the messages.
        f.record->CurWw2 = 100;
        f.record->CurWl1 = 40;
        f.record->NlNumber = 7;
        try {
            SetDisplayWwWl(f.record.get(), &f.layout);
            // Reached only when the call returns normally, which would mean that the exception was
            // swallowed on its way. An exception of another type isn't caught below and also fails
            // the test.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const CanvasError &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
