// An oracle for the exports: a record with guarded buffers around it, and a
// call of any export that checks, afterwards, that nothing outside what the
// call may write has changed (guard bytes around every buffer, and every
// record byte outside the regions the export declares in kDeclared) and that
// every result equals an independent computation. Shared by the
// hostile-record tests and the library fuzzer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fixtures.h"
#include "quelixman.h"
#include "reference.h"

namespace oracle {

// Records what the overlay draws. Its width is not proportional to a text's
// length, so measuring the wrong sample text shows in the positions.
struct RecordingCanvas {
    QuelixCanvas canvas;
    std::vector<std::string> calls;
};

inline int32_t QX_CALL RecordTextWidth(QuelixCanvas *, const char *text) {
    int32_t width = 0;
    for (const char *c = text; *c; ++c) width += 3 + (static_cast<unsigned char>(*c) % 7);
    return width;
}

// Positions computed past the ends of int32 stop at them: a label that
// cannot be placed there is drawn as far out as the canvas can be told.
inline std::string Placed(int64_t x, int64_t y, const std::string &text) {
    const auto held = [](int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
    return std::to_string(held(x)) + "," + std::to_string(held(y)) + ":" + text;
}

inline void QX_CALL RecordTextAt(QuelixCanvas *canvas, int32_t x, int32_t y, const char *text) {
    reinterpret_cast<RecordingCanvas *>(canvas)->calls.push_back(Placed(x, y, text));
}

inline std::string NumberText(const char *pattern, int32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return std::string(text).substr(0, 10);
}

inline std::string Padded(const std::string &text) {
    return text.size() < 7 ? std::string(7 - text.size(), ' ') + text : text;
}

inline std::string LevelLabel(int32_t level) {
    return Padded(NumberText(level >= 0 ? "+%d" : "%d", level));
}

// The texts and positions the overlay draws for a record and a layout.
inline std::vector<std::string> ExpectedOverlay(const DisplayRecord &r, const OverlayLayout &l) {
    std::vector<std::string> calls;
    int64_t shift = 0;
    if (r.DoubleWindow != 0) {
        calls.push_back(Placed(l.WwTextX, l.WwTextY, Padded(NumberText("W%d", r.CurWw2))));
        calls.push_back(Placed(l.WlTextX, l.WlTextY, LevelLabel(r.CurWl2)));
        shift = RecordTextWidth(nullptr, "+88888");
    }
    const bool single = r.DoubleWindow == 0;
    const char *pattern = r.EwMark[0] == '1' ? "EW%d" : "W%d";
    calls.push_back(Placed(int64_t{l.WwTextX} - shift, l.WwTextY,
                           Padded(NumberText(pattern, single ? r.CurWw : r.CurWw1))));
    calls.push_back(
        Placed(int64_t{l.WlTextX} - shift, l.WlTextY, LevelLabel(single ? r.CurWl : r.CurWl1)));
    if (r.NlNumber != 0) {
        shift += RecordTextWidth(nullptr, "NL8");
        calls.push_back(
            Placed(int64_t{l.WwTextX} - shift, l.WwTextY, NumberText("NL%d", r.NlNumber)));
    }
    return calls;
}

// The exports, numbered by their ordinals, from the library's export list.
enum class Export {
#define QX_EXPORT(ordinal, name, bytes) name = ordinal,
#include "exports.inc"
#undef QX_EXPORT
};

// Ordinals run from 1 to kExportCount.
constexpr int kExportCount = 0
#define QX_EXPORT(ordinal, name, bytes) +1
#include "exports.inc"
#undef QX_EXPORT
    ;

// Each export's argument bytes in the list agree with its declaration: the
// Windows build links by the decorated names the list makes, and a wrong
// count fails there; this says so on every build.
template <typename F>
struct StackBytes;
template <typename R, typename... A>
struct StackBytes<R QX_CALL(A...)> {
    // In 32-bit slots, as on the stack of a 32-bit call: pointers take 4.
    static constexpr std::size_t value =
        (std::size_t{0} + ... + (std::is_pointer_v<A> ? 4 : (sizeof(A) + 3) / 4 * 4));
};
#define QX_EXPORT(ordinal, name, bytes)                         \
    static_assert(StackBytes<decltype(::name)>::value == bytes, \
                  "the argument bytes of " #name " in the export list");
#include "exports.inc"
#undef QX_EXPORT

// A span of record bytes.
struct Region {
    std::size_t offset;
    std::size_t size;
};
inline constexpr Region kLut{offsetof(DisplayRecord, Lut), 65536};
inline constexpr Region kSingleApplied{offsetof(DisplayRecord, CurWl), 8};
inline constexpr Region kDoubleApplied{offsetof(DisplayRecord, CurWl1), 16};
inline constexpr Region kPalette{offsetof(DisplayRecord, Palette), 1024};

// The record bytes a call may write; every other byte must stay as it was.
struct Writable {
    std::array<Region, 2> regions{};
    std::size_t count = 0;
};

// What an export may write, given the record before the call. No default:
// an entry names both, and an array of them has no room for a gap.
struct Declaration {
    constexpr Declaration(Export export_, Writable (*writable_)(const DisplayRecord &before))
        : which(export_), writable(writable_) {}
    Export which;
    Writable (*writable)(const DisplayRecord &before);
};

inline Writable WritesNothing(const DisplayRecord &) { return {}; }
inline Writable WritesSingleTable(const DisplayRecord &) { return {{kLut, kSingleApplied}, 2}; }
inline Writable WritesDoubleTable(const DisplayRecord &) { return {{kLut, kDoubleApplied}, 2}; }
inline Writable WritesTableOfWindow(const DisplayRecord &before) {
    return before.DoubleWindow != 0 ? WritesDoubleTable(before) : WritesSingleTable(before);
}
inline Writable WritesPalette(const DisplayRecord &) { return {{kPalette}, 1}; }

// Every export in ordinal order with what it may write. Each call is checked
// against its entry, so an export cannot go without the check: a missing
// entry does not compile, a misplaced one fails the static_assert below.
inline constexpr Declaration kDeclared[kExportCount] = {
    {Export::Make8bitImage16, WritesNothing},    {Export::SetSingleLut16, WritesSingleTable},
    {Export::CheckSingleWlVal16, WritesNothing}, {Export::SetDisplayWwWl, WritesNothing},
    {Export::MakeGrayScale, WritesNothing},      {Export::MakeBitmapInfo, WritesNothing},
    {Export::Make8bitImage, WritesNothing},      {Export::ChangeQuelixValue, WritesTableOfWindow},
    {Export::SetPalette, WritesPalette},         {Export::SetDoubleLut, WritesDoubleTable},
    {Export::CheckDoubleWlVal, WritesNothing},   {Export::SetSingleLut, WritesSingleTable},
    {Export::CheckSingleWlVal, WritesNothing},   {Export::CreateQuelixDatas, WritesNothing},
    {Export::GetVersionNo, WritesNothing},       {Export::GetKernelRow, WritesNothing},
};

constexpr bool EveryExportDeclared() {
    for (int i = 0; i < kExportCount; ++i)
        if (kDeclared[i].which != static_cast<Export>(i + 1)) return false;
    return true;
}
static_assert(EveryExportDeclared(), "kDeclared lists the exports in ordinal order");

// What a call passes besides the record: which pointers are null, and the
// integer arguments of the exports that take them.
struct CallArgs {
    bool null_record = false;         // for GetVersionNo: a null text buffer
    bool null_output = false;         // conversions
    bool null_header = false;         // MakeBitmapInfo, MakeGrayScale
    bool null_bits = false;           // MakeGrayScale
    bool null_colours = false;        // SetPalette, MakeGrayScale
    bool null_layout = false;         // SetDisplayWwWl
    std::array<int32_t, 4> values{};  // widths/levels of the checks, flags of the bar
};

class Fixture {
  public:
    // A record whose every byte holds a pattern, set up as a host sets up
    // the 12-bit path, over `rows` x `pitch` zero samples (fill them through
    // samples()), converting the whole buffer.
    Fixture(int32_t rows, int32_t pitch)
        : record_(sizeof(DisplayRecord)),
          samples_(static_cast<std::size_t>(rows) * pitch * 2),
          header_(sizeof(QuelixBitmapInfo)),
          bar_(4096),
          colours_(1024) {
        static const std::vector<uint8_t> pattern = [] {
            std::vector<uint8_t> bytes(sizeof(DisplayRecord));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i * 13 + 5);
            return bytes;
        }();
        std::memcpy(record_.data(), pattern.data(), pattern.size());
        for (std::size_t i = 0; i < colours_.size(); ++i)
            colours_.data()[i] = static_cast<uint8_t>(i * 7 + 1);
        DisplayRecord &r = record();
        r.PixelData =
            rows * pitch > 0 ? reinterpret_cast<const int16_t *>(samples_.data()) : nullptr;
        r.RowPitch = pitch;
        r.ImageWidth = pitch;
        r.ImageHeight = rows;
        r.LutOffset = 2000, r.RangeLow = -2000, r.RangeHigh = 4000;
        r.DoubleWindow = 0;
        r.NewWl = 40, r.NewWw = 400;
        r.NewWl1 = 300, r.NewWw1 = 200, r.NewWl2 = 0, r.NewWw2 = 100;
        r.NlNumber = 0;
        r.EwMark[0] = '0', r.EwMark[1] = '\0';
        canvas_.canvas.TextAt = RecordTextAt;
        canvas_.canvas.TextWidth = RecordTextWidth;
        r.DisplayBitmap = &canvas_.canvas;
        std::memset(&layout_, 0x5A, sizeof layout_);
        layout_.WlTextX = 200, layout_.WlTextY = 40, layout_.WwTextX = 200, layout_.WwTextY = 20;
        SetRectangle(0, rows, 0, pitch);
    }

    DisplayRecord &record() { return *reinterpret_cast<DisplayRecord *>(record_.data()); }
    int16_t *samples() { return reinterpret_cast<int16_t *>(samples_.data()); }
    std::size_t sample_count() const { return samples_.size() / 2; }
    OverlayLayout &layout() { return layout_; }
    uint8_t *colours() { return colours_.data(); }
    const fixture::Guarded &output() const { return output_; }

    // Converts rows [first_row, row_limit) and columns [first_column,
    // column_limit); the output buffer is sized to match.
    void SetRectangle(int32_t first_row, int32_t row_limit, int32_t first_column,
                      int32_t column_limit) {
        DisplayRecord &r = record();
        r.FirstRow = first_row, r.RowLimit = row_limit;
        r.FirstColumn = first_column, r.ColumnLimit = column_limit;
        const int64_t rows = std::max<int64_t>(0, int64_t{row_limit} - first_row);
        const int64_t columns = std::max<int64_t>(0, int64_t{column_limit} - first_column);
        output_ = fixture::Guarded(static_cast<std::size_t>(rows * columns));
    }

    // Calls one export and checks it. Returns an empty string when all is
    // as it must be, otherwise what went wrong.
    std::string Call(Export which, const CallArgs &args = {}) {
        failure_.clear();
        before_ = std::vector<uint8_t>(record_.data(), record_.data() + record_.size());
        const std::vector<uint8_t> samples_before = samples_.all();
        output_.Fill(0xEE);
        header_.Fill(0x77);
        bar_.Fill(0x66);
        canvas_.calls.clear();
        DisplayRecord *r = args.null_record ? nullptr : &record();
        switch (which) {
            case Export::Make8bitImage16:
            case Export::Make8bitImage:
                CheckConversion(which, r, args);
                break;
            case Export::SetSingleLut16:
                CheckSingle16(SetSingleLut16(r), args);
                break;
            case Export::SetSingleLut:
                CheckSingle12(SetSingleLut(r), args);
                break;
            case Export::SetDoubleLut:
                CheckDouble12(SetDoubleLut(r), args);
                break;
            case Export::ChangeQuelixValue:
                CheckChange(r, args);
                break;
            case Export::SetDisplayWwWl:
                CheckOverlay(r, args);
                break;
            case Export::MakeGrayScale:
                CheckBar(args);
                break;
            case Export::MakeBitmapInfo:
                CheckBitmapInfo(r, args);
                break;
            case Export::SetPalette:
                CheckPalette(r, args);
                break;
            case Export::CheckSingleWlVal16:
                Require(CheckSingleWlVal16(args.values[0], args.values[1]) ==
                            ref::Accept16(args.values[0], args.values[1]),
                        "CheckSingleWlVal16 verdict");
                break;
            case Export::CheckSingleWlVal:
                Require(CheckSingleWlVal(args.values[0], args.values[1]) ==
                            ref::Accept12(args.values[0], args.values[1]),
                        "CheckSingleWlVal verdict");
                break;
            case Export::CheckDoubleWlVal: {
                const auto &v = args.values;
                Require(CheckDoubleWlVal(v[0], v[1], v[2], v[3]) ==
                            ref::AcceptDouble12(v[0], v[1], v[2], v[3]),
                        "CheckDoubleWlVal verdict");
                break;
            }
            case Export::CreateQuelixDatas:
                Require(CreateQuelixDatas(args.values[0]) == 1, "CreateQuelixDatas result");
                break;
            case Export::GetKernelRow: {
                const char *row = GetKernelRow();
                Require(row != nullptr && ref::IsRowName(row), "kernel row name");
                break;
            }
            case Export::GetVersionNo: {
                std::array<char, 16> text;
                text.fill('\x7F');
                GetVersionNo(args.null_record ? nullptr : text.data());
                Require(args.null_record || std::memcmp(text.data(), "1.3.1.0\x7F", 8) == 0,
                        "version text");
                break;
            }
        }
        RequireOnlyWritten(kDeclared[static_cast<int>(which) - 1].writable(Before()));
        Require(samples_.all() == samples_before, "the samples changed");
        Require(record_.GuardsIntact() && samples_.GuardsIntact() && output_.GuardsIntact() &&
                    header_.GuardsIntact() && bar_.GuardsIntact() && colours_.GuardsIntact(),
                "a guard byte changed");
        return failure_;
    }

  private:
    void Require(bool ok, const char *what) {
        if (!ok && failure_.empty()) failure_ = what;
    }

    const DisplayRecord &Before() const {
        return *reinterpret_cast<const DisplayRecord *>(before_.data());
    }

    bool Unchanged() const {
        return std::memcmp(record_.data(), before_.data(), before_.size()) == 0;
    }

    // Compares the gaps between the writable regions with memcmp: the
    // fuzzer runs this after every call, and a byte loop would dominate it.
    void RequireOnlyWritten(const Writable &writable) {
        std::vector<Region> regions(writable.regions.begin(),
                                    writable.regions.begin() + writable.count);
        std::sort(regions.begin(), regions.end(),
                  [](const Region &a, const Region &b) { return a.offset < b.offset; });
        regions.push_back(Region{before_.size(), 0});
        std::size_t from = 0;
        for (const Region &w : regions) {
            if (w.offset > from &&
                std::memcmp(record_.data() + from, before_.data() + from, w.offset - from) != 0)
                return Require(false, "a record byte outside the call's fields changed");
            from = std::max(from, w.offset + w.size);
        }
    }

    // Entries below `written` follow the window rule, the rest are as before.
    void RequireTable(int64_t offset, int64_t written, bool twin, int32_t l1, int32_t w1,
                      int32_t l2, int32_t w2) {
        const uint8_t *old_lut = Before().Lut;
        const uint8_t *lut = record().Lut;
        // The edges once per table; per entry only the ramp of the window
        // the sample falls in (the fuzzer checks many tables per input).
        const ref::Edges upper = ref::EdgesOf(l1, w1);
        const ref::Edges lower = twin ? ref::EdgesOf(l2, w2) : upper;
        for (int64_t i = 0; i < 65536; ++i) {
            const int64_t v = i - offset;
            int expected = old_lut[i];
            if (i < written) {
                if (twin && v <= lower.hi)
                    expected = v <= lower.lo ? 0 : ref::Ramp(v - lower.lo, w2);
                else
                    expected = v <= upper.lo ? 0 : v > upper.hi ? 255 : ref::Ramp(v - upper.lo, w1);
            }
            if (lut[i] != expected)
                return Require(false, "a table entry differs from the window rule");
        }
    }

    void CheckSingle16(bool ok, const CallArgs &args) {
        const DisplayRecord &old = Before();
        const bool accepted = !args.null_record && ref::Accept16(old.NewWw, old.NewWl);
        Require(ok == accepted, "SetSingleLut16 verdict");
        if (!ok) return Require(Unchanged(), "a rejected build changed the record");
        Require(record().CurWl == old.NewWl && record().CurWw == old.NewWw, "applied values");
        RequireTable(32768, 65536, false, old.NewWl, old.NewWw, 0, 0);
    }

    void CheckSingle12(bool ok, const CallArgs &args) {
        const DisplayRecord &old = Before();
        const bool accepted = !args.null_record && ref::Accept12(old.NewWw, old.NewWl);
        Require(ok == accepted, "SetSingleLut verdict");
        if (!ok) return Require(Unchanged(), "a rejected build changed the record");
        Require(record().CurWl == old.NewWl && record().CurWw == old.NewWw, "applied values");
        RequireTable(old.LutOffset, ref::Written12(old, ref::EdgesOf(old.NewWl, old.NewWw).hi),
                     false, old.NewWl, old.NewWw, 0, 0);
    }

    void CheckDouble12(bool ok, const CallArgs &args) {
        const DisplayRecord &old = Before();
        const bool accepted = !args.null_record &&
                              ref::AcceptDouble12(old.NewWw1, old.NewWl1, old.NewWw2, old.NewWl2);
        Require(ok == accepted, "SetDoubleLut verdict");
        if (!ok) return Require(Unchanged(), "a rejected build changed the record");
        const DisplayRecord &r = record();
        Require(r.CurWl1 == old.NewWl1 && r.CurWw1 == old.NewWw1 && r.CurWl2 == old.NewWl2 &&
                    r.CurWw2 == old.NewWw2,
                "applied values");
        RequireTable(old.LutOffset, ref::Written12(old, ref::EdgesOf(old.NewWl1, old.NewWw1).hi),
                     true, old.NewWl1, old.NewWw1, old.NewWl2, old.NewWw2);
    }

    // The output against a per-sample lookup in the record's current table;
    // nothing written when the call fails.
    void RequireConverted(bool ok, bool sixteen, const CallArgs &args) {
        const DisplayRecord &r = record();
        const bool possible = !args.null_record && !args.null_output && r.PixelData != nullptr;
        Require(ok == possible, "conversion verdict");
        std::size_t o = 0;
        if (ok) {
            for (int64_t y = r.FirstRow; y < r.RowLimit; ++y)
                for (int64_t x = r.FirstColumn; x < r.ColumnLimit; ++x) {
                    const int64_t s = r.PixelData[y * r.RowPitch + x];
                    if (output_.data()[o++] != ref::Looked(r, sixteen ? 32768 : r.LutOffset, s))
                        return Require(false, "a converted byte differs");
                }
        } else {
            for (; o < output_.size(); ++o)
                if (output_.data()[o] != 0xEE)
                    return Require(false, "a failed conversion wrote output");
        }
    }

    void CheckConversion(Export which, DisplayRecord *r, const CallArgs &args) {
        uint8_t *out = args.null_output ? nullptr : output_.data();
        const bool sixteen = which == Export::Make8bitImage16;
        RequireConverted(sixteen ? Make8bitImage16(r, out) : Make8bitImage(r, out), sixteen, args);
    }

    void CheckChange(DisplayRecord *r, const CallArgs &args) {
        const bool ok = ChangeQuelixValue(r, args.null_output ? nullptr : output_.data());
        const DisplayRecord &old = Before();
        const bool twin = old.DoubleWindow != 0;
        const bool accepted =
            !args.null_record &&
            (twin ? ref::AcceptDouble12(old.NewWw1, old.NewWl1, old.NewWw2, old.NewWl2)
                  : ref::Accept12(old.NewWw, old.NewWl));
        if (twin)
            CheckDouble12(accepted, args);
        else
            CheckSingle12(accepted, args);
        if (accepted) return RequireConverted(ok, false, args);
        Require(!ok, "a rejected change of window succeeded");
        for (std::size_t o = 0; o < output_.size(); ++o)
            if (output_.data()[o] != 0xEE)
                return Require(false, "a rejected change of window wrote output");
    }

    void CheckOverlay(DisplayRecord *r, const CallArgs &args) {
        SetDisplayWwWl(r, args.null_layout ? nullptr : &layout_);
        if (args.null_record || args.null_layout || record().DisplayBitmap == nullptr)
            return Require(canvas_.calls.empty(),
                           "the overlay drew without record, layout or canvas");
        Require(canvas_.calls == ExpectedOverlay(record(), layout_),
                "overlay texts or positions differ");
    }

    void RequireHeader(int32_t width, int32_t height, const uint8_t *colours) {
        QuelixBitmapInfoHeader h;
        std::memcpy(&h, header_.data(), sizeof h);
        Require(h.biSize == 40 && h.biWidth == width && h.biHeight == height && h.biPlanes == 1 &&
                    h.biBitCount == 8 && h.biCompression == 0 && h.biSizeImage == 0 &&
                    h.biXPelsPerMeter == 0 && h.biYPelsPerMeter == 0 && h.biClrUsed == 0 &&
                    h.biClrImportant == 0,
                "bitmap header fields");
        Require(std::memcmp(header_.data() + 40, colours, 1024) == 0, "bitmap colour table");
    }

    bool Untouched(const fixture::Guarded &buffer, uint8_t fill) const {
        return std::all_of(buffer.data(), buffer.data() + buffer.size(),
                           [&](uint8_t b) { return b == fill; });
    }

    void CheckBitmapInfo(DisplayRecord *r, const CallArgs &args) {
        const bool ok = MakeBitmapInfo(
            r, args.null_header ? nullptr : reinterpret_cast<QuelixBitmapInfo *>(header_.data()));
        Require(ok == (!args.null_record && !args.null_header), "MakeBitmapInfo verdict");
        if (!ok)
            return Require(Untouched(header_, 0x77), "a failed MakeBitmapInfo wrote the header");
        // The height negated as 32-bit two's complement: -INT32_MIN stays INT32_MIN.
        const auto height = static_cast<int32_t>(0u - static_cast<uint32_t>(record().ImageHeight));
        RequireHeader(record().ImageWidth, height,
                      reinterpret_cast<const uint8_t *>(record().Palette));
    }

    void CheckPalette(DisplayRecord *r, const CallArgs &args) {
        const bool ok = SetPalette(
            r,
            args.null_colours ? nullptr : reinterpret_cast<const QuelixRgbQuad *>(colours_.data()));
        Require(ok == !args.null_record, "SetPalette verdict");
        if (!ok) return Require(Unchanged(), "a failed SetPalette changed the record");
        const auto *entries = reinterpret_cast<const uint8_t *>(record().Palette);
        for (int i = 0; i < 1024; ++i) {
            const int expected = args.null_colours ? (i % 4 == 3 ? 0 : i / 4) : colours_.data()[i];
            if (entries[i] != expected) return Require(false, "a palette byte differs");
        }
    }

    void CheckBar(const CallArgs &args) {
        const int32_t stepped = args.values[0], single = args.values[1];
        QuelixBitmapInfo *header =
            args.null_header ? nullptr : reinterpret_cast<QuelixBitmapInfo *>(header_.data());
        const auto *colours =
            args.null_colours ? nullptr : reinterpret_cast<const QuelixRgbQuad *>(colours_.data());
        const bool ok =
            MakeGrayScale(stepped, single, args.null_bits ? nullptr : bar_.data(), header, colours);
        Require(ok == (!args.null_bits && (header == nullptr || colours != nullptr)),
                "MakeGrayScale verdict");
        if (!ok)
            return Require(Untouched(bar_, 0x66) && Untouched(header_, 0x77),
                           "a failed MakeGrayScale wrote");
        const bool step = (stepped & 0xFF) != 0, one = (single & 0xFF) != 0;
        for (int row = 0; row < 256; ++row) {
            const int expected = ref::BarRow(step, one, row);
            for (int c = 0; c < 16; ++c)
                if (bar_.data()[16 * row + c] != expected)
                    return Require(false, "a gray scale bar pixel differs");
        }
        if (header != nullptr)
            RequireHeader(16, -256, colours_.data());
        else
            Require(Untouched(header_, 0x77), "MakeGrayScale wrote a header it was not given");
    }

    fixture::Guarded record_, samples_, output_, header_, bar_, colours_;
    RecordingCanvas canvas_;
    OverlayLayout layout_;
    std::vector<uint8_t> before_;
    std::string failure_;
};

}  // namespace oracle
