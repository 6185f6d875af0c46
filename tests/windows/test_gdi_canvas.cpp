// The GDI canvas under the overlay: the labels drawn through a memory DC onto
// a DIB section change the pixels where the labels stand and nowhere else.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dib_section.h"
#include "quelix_gdi_canvas.h"
#include "quelixman.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 80;
constexpr uint32_t kBackground = 0x00204060;  // a colour no text is drawn in

// A 32-bit top-down DIB section selected into a memory DC, with a fixed-width
// font, white text and a transparent background, as a host would set it up.
class DibSurface {
  public:
    DibSurface() {
        dc_ = CreateCompatibleDC(nullptr);
        dib_ = MakeDibSection32(dc_, kWidth, kHeight, &pixels_);
        if (dc_ == nullptr || pixels_ == nullptr) return;
        old_bitmap_ = SelectObject(dc_, dib_);
        old_font_ = SelectObject(dc_, GetStockObject(ANSI_FIXED_FONT));
        SetTextColor(dc_, RGB(255, 255, 255));
        SetBkMode(dc_, TRANSPARENT);
        for (int i = 0; i < kWidth * kHeight; ++i) pixels_[i] = kBackground;
        GdiFlush();
    }
    ~DibSurface() {
        if (dc_ != nullptr && pixels_ != nullptr) {
            SelectObject(dc_, old_font_);
            SelectObject(dc_, old_bitmap_);
        }
        if (dib_ != nullptr) DeleteObject(dib_);
        if (dc_ != nullptr) DeleteDC(dc_);
    }
    DibSurface(const DibSurface &) = delete;
    DibSurface &operator=(const DibSurface &) = delete;

    bool ready() const { return pixels_ != nullptr; }
    HDC dc() const { return dc_; }
    uint32_t pixel(int x, int y) const {
        GdiFlush();
        return pixels_[y * kWidth + x];
    }
    bool changed(int x, int y) const { return pixel(x, y) != kBackground; }
    SIZE extent(const std::string &text) const {
        SIZE size{0, 0};
        GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    }

  private:
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    HGDIOBJ old_font_ = nullptr;
    uint32_t *pixels_ = nullptr;
};

// Where a label's visible characters stand: its leading spaces draw nothing
// on a transparent background.
struct Label {
    std::string text;
    int x, y;
};

RECT InkOf(const DibSurface &surface, const Label &label) {
    const std::size_t first = label.text.find_first_not_of(' ');
    const SIZE spaces = surface.extent(label.text.substr(0, first));
    const SIZE whole = surface.extent(label.text);
    return RECT{label.x + spaces.cx, label.y, label.x + whole.cx, label.y + whole.cy};
}

struct Overlay {
    const char *what;
    int32_t doubleWindow;
    char ewMark;
    uint8_t nlNumber;
    // The labels, given the pixel widths of "+88888" and "NL8" in the font.
    std::vector<Label> (*labels)(int sampleWidth, int nlWidth);
};

constexpr int kWwX = 220, kWwY = 8, kWlX = 220, kWlY = 44;

const Overlay kOverlays[] = {
    {"single window", 0, '0', 0,
     [](int, int) {
         return std::vector<Label>{{"   W400", kWwX, kWwY}, {"    +40", kWlX, kWlY}};
     }},
    {"double window, EW mark, NL label", 1, '1', 7,
     [](int sample, int nl) {
         return std::vector<Label>{{"   W100", kWwX, kWwY},
                                   {"     +0", kWlX, kWlY},
                                   {"  EW200", kWwX - sample, kWwY},
                                   {"   +300", kWlX - sample, kWlY},
                                   {"NL7", kWwX - sample - nl, kWwY}};
     }},
};

// The overlay drawn through the canvas must give exactly the pixels of the
// expected labels drawn straight with TextOutA on an identical surface: the
// pixels change where the labels stand and nowhere else.
TEST(GdiCanvas, OverlayChangesPixelsOnlyWhereTheLabelsStand) {
    for (const Overlay &overlay : kOverlays) {
        SCOPED_TRACE(overlay.what);
        DibSurface surface, reference;
        ASSERT_TRUE(surface.ready() && reference.ready()) << "no DIB section in a memory DC";
        QuelixGdiCanvas gdi;
        QuelixGdiCanvasInit(&gdi, surface.dc());

        auto record = std::make_unique<DisplayRecord>();
        std::memset(record.get(), 0, sizeof *record);
        record->DisplayBitmap = &gdi.canvas;
        record->DoubleWindow = overlay.doubleWindow;
        record->CurWw = 400, record->CurWl = 40;
        record->CurWw1 = 200, record->CurWl1 = 300;
        record->CurWw2 = 100, record->CurWl2 = 0;
        record->EwMark[0] = overlay.ewMark;
        record->NlNumber = overlay.nlNumber;
        OverlayLayout layout{};
        layout.WwTextX = kWwX, layout.WwTextY = kWwY;
        layout.WlTextX = kWlX, layout.WlTextY = kWlY;

        SetDisplayWwWl(record.get(), &layout);

        const int sampleWidth = reference.extent("+88888").cx;
        const int nlWidth = reference.extent("NL8").cx;
        ASSERT_GT(sampleWidth, 0);
        for (const Label &label : overlay.labels(sampleWidth, nlWidth)) {
            TextOutA(reference.dc(), label.x, label.y, label.text.c_str(),
                     static_cast<int>(label.text.size()));
            const RECT ink = InkOf(reference, label);
            int changed = 0;
            for (int y = ink.top; y < ink.bottom; ++y)
                for (int x = ink.left; x < ink.right; ++x) changed += surface.changed(x, y);
            EXPECT_GT(changed, 0) << "nothing drawn for \"" << label.text << "\" at " << label.x
                                  << "," << label.y;
        }
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (surface.pixel(x, y) != reference.pixel(x, y) && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << surface.pixel(x, y) << ", the labels give "
                                  << reference.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(GdiCanvas, MeasuresInTheSelectedFont) {
    DibSurface surface;
    ASSERT_TRUE(surface.ready());
    QuelixGdiCanvas gdi;
    QuelixGdiCanvasInit(&gdi, surface.dc());
    const int32_t small = gdi.canvas.TextWidth(&gdi.canvas, "+88888");
    EXPECT_EQ(small, surface.extent("+88888").cx);
    EXPECT_EQ(gdi.canvas.TextWidth(&gdi.canvas, ""), 0);

    HFONT large =
        CreateFontA(40, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    ASSERT_NE(large, nullptr);
    const HGDIOBJ previous = SelectObject(surface.dc(), large);
    EXPECT_GT(gdi.canvas.TextWidth(&gdi.canvas, "+88888"), small);
    SelectObject(surface.dc(), previous);
    DeleteObject(large);
}

}  // namespace
