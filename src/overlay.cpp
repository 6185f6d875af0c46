// The window value overlay: the applied window values drawn as text on the
// host's canvas.
//
// Every text lives in a stack buffer, so a canvas callback that throws leaves
// nothing behind: the exception unwinds through this file (built with C++
// exceptions enabled) straight to the host.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "quelixman.h"
#include "texts.h"

namespace {

constexpr char kPadding[] = "       ";     // seven spaces: the label field
constexpr char kWidthSample[] = "+88888";  // one window's column: the shift
constexpr char kNlSample[] = "NL8";        // room for the NL label
constexpr std::size_t kFieldWidth = sizeof kPadding - 1;
constexpr std::size_t kNumberCut = 10;  // number texts keep their first 10 chars

// A padded label: up to kFieldWidth - 1 spaces before a number text of at most
// kNumberCut characters, so the cut text is the longest one.
constexpr std::size_t kLabelCapacity = (kNumberCut > kFieldWidth ? kNumberCut : kFieldWidth) + 1;

struct Label {
    char text[kLabelCapacity];
};

// The pattern `id` from the string table formatted with `value`, cut to its
// first kNumberCut characters.
Label NumberText(qx::TextId id, int32_t value) {
    char pattern[qx::kTextCapacity];
    qx::LoadText(id, pattern, sizeof pattern);
    // A pattern holds one "%d" and a few letters: 11 digits and sign fit with
    // room to spare, and snprintf cuts anything longer safely.
    char full[qx::kTextCapacity + 16];
    const int written = std::snprintf(full, sizeof full, pattern, value);
    Label label{};
    if (written <= 0) return label;
    std::size_t length = std::strlen(full);
    if (length > kNumberCut) length = kNumberCut;
    std::memcpy(label.text, full, length);
    label.text[length] = '\0';
    return label;
}

// The number text right-aligned in the seven-character field: a shorter text
// gets leading spaces, a text of seven or more characters stays as it is.
Label PaddedText(qx::TextId id, int32_t value) {
    const Label number = NumberText(id, value);
    const std::size_t length = std::strlen(number.text);
    if (length >= kFieldWidth) return number;
    const std::size_t spaces = kFieldWidth - length;
    Label label{};
    std::memcpy(label.text, kPadding, spaces);
    std::memcpy(label.text + spaces, number.text, length + 1);
    return label;
}

Label LevelLabel(int32_t level) {
    return PaddedText(level >= 0 ? qx::kTextPositiveLevel : qx::kTextNegativeLevel, level);
}

// x - shift, and shift + width, held to the int32 range: a host position
// near the end of the range moves as far as it can instead of overflowing.
int32_t Saturated(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

int32_t ShiftedLeft(int32_t x, int32_t shift) { return Saturated(static_cast<int64_t>(x) - shift); }

void Draw(QuelixCanvas *canvas, int32_t x, int32_t y, const Label &label) {
    canvas->TextAt(canvas, x, y, label.text);
}

}  // namespace

extern "C" {

QX_API void QX_CALL SetDisplayWwWl(const DisplayRecord *record, const OverlayLayout *layout) {
    if (record == nullptr || layout == nullptr || record->DisplayBitmap == nullptr) return;
    QuelixCanvas *const canvas = record->DisplayBitmap;
    const int32_t wwX = layout->WwTextX;
    const int32_t wwY = layout->WwTextY;
    const int32_t wlX = layout->WlTextX;
    const int32_t wlY = layout->WlTextY;

    int32_t shift = 0;
    int32_t width = record->CurWw;
    int32_t level = record->CurWl;
    if (record->DoubleWindow != 0) {
        // The lower window at the host's positions, always with the plain
        // width label; the upper one a sample column to its left.
        Draw(canvas, wwX, wwY, PaddedText(qx::kTextWidthLabel, record->CurWw2));
        Draw(canvas, wlX, wlY, LevelLabel(record->CurWl2));
        shift = canvas->TextWidth(canvas, kWidthSample);
        width = record->CurWw1;
        level = record->CurWl1;
    }

    const qx::TextId widthPattern =
        record->EwMark[0] == '1' ? qx::kTextEwWidthLabel : qx::kTextWidthLabel;
    Draw(canvas, ShiftedLeft(wwX, shift), wwY, PaddedText(widthPattern, width));
    Draw(canvas, ShiftedLeft(wlX, shift), wlY, LevelLabel(level));

    if (record->NlNumber != 0) {
        shift = Saturated(static_cast<int64_t>(shift) + canvas->TextWidth(canvas, kNlSample));
        Draw(canvas, ShiftedLeft(wwX, shift), wwY, NumberText(qx::kTextNlLabel, record->NlNumber));
    }
}

}  // extern "C"
