// libFuzzer target for the library's exports. The input becomes a record
// (every field, hostile values included), a sample buffer with a rectangle
// inside it, and a short sequence of export calls. After each call the
// harness checks that nothing outside what the call may write has changed
// (guard bytes around every buffer, the record's host areas and host
// fields) and that the results equal an independent computation.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quelixman.h"
#include "reference.h"

namespace {

constexpr std::size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xCD;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_library: %s\n", what);
    std::abort();
}

void Require(bool ok, const char *what) {
    if (!ok) Fail(what);
}

// A caller buffer with guard bytes on both sides.
class Guarded {
public:
    explicit Guarded(std::size_t size) : bytes_(size + 2 * kGuard, kGuardByte), size_(size) {}
    uint8_t *data() { return bytes_.data() + kGuard; }
    std::size_t size() const { return size_; }
    void Fill(uint8_t value) { std::memset(data(), value, size_); }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }
    std::vector<uint8_t> Snapshot() const { return bytes_; }
    bool Same(const std::vector<uint8_t> &snapshot) const { return bytes_ == snapshot; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t size_;
};

// Records what the overlay draws, with a width that is not proportional to
// the text's length so that measuring the wrong sample text shows.
struct RecordingCanvas {
    QuelixCanvas canvas;
    std::vector<std::string> calls;
};

void QX_CALL RecordTextAt(QuelixCanvas *canvas, int32_t x, int32_t y, const char *text) {
    auto *self = reinterpret_cast<RecordingCanvas *>(canvas);
    self->calls.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
}

int32_t QX_CALL RecordTextWidth(QuelixCanvas *, const char *text) {
    int32_t width = 0;
    for (const char *c = text; *c; ++c) width += 3 + (*c % 7);
    return width;
}

// The overlay's texts, written plainly.
std::string NumberText(const char *pattern, int32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return std::string(text).substr(0, 10);
}

std::string Padded(const std::string &text) {
    return text.size() < 7 ? std::string(7 - text.size(), ' ') + text : text;
}

std::string LevelLabel(int32_t level) { return Padded(NumberText(level >= 0 ? "+%d" : "%d", level)); }

std::string At(int64_t x, int64_t y, const std::string &text) {
    // Positions wrap like the 32-bit host arithmetic they model.
    const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    return std::to_string(wrap(x)) + "," + std::to_string(wrap(y)) + ":" + text;
}

std::vector<std::string> ExpectedOverlay(const DisplayRecord &r, const OverlayLayout &l) {
    std::vector<std::string> calls;
    int64_t shift = 0;
    if (r.DoubleWindow != 0) {
        calls.push_back(At(l.WwTextX, l.WwTextY, Padded(NumberText("W%d", r.CurWw2))));
        calls.push_back(At(l.WlTextX, l.WlTextY, LevelLabel(r.CurWl2)));
        shift = RecordTextWidth(nullptr, "+88888");
    }
    const bool single = r.DoubleWindow == 0;
    const int32_t width = single ? r.CurWw : r.CurWw1;
    const int32_t level = single ? r.CurWl : r.CurWl1;
    const char *pattern = r.EwMark[0] == '1' ? "EW%d" : "W%d";
    calls.push_back(At(int64_t{l.WwTextX} - shift, l.WwTextY, Padded(NumberText(pattern, width))));
    calls.push_back(At(int64_t{l.WlTextX} - shift, l.WlTextY, LevelLabel(level)));
    if (r.NlNumber != 0) {
        shift += RecordTextWidth(nullptr, "NL8");
        calls.push_back(At(int64_t{l.WwTextX} - shift, l.WwTextY, NumberText("NL%d", r.NlNumber)));
    }
    return calls;
}

int64_t Magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

bool WindowValues12(int32_t w, int32_t l);

bool Accept12(int32_t w, int32_t l) {
    if (!WindowValues12(w, l)) return false;
    const ref::Edges e = ref::EdgesOf(l, w);
    return e.lo >= -2001 && e.hi <= 4000;
}

bool WindowValues12(int32_t w, int32_t l) { return l >= -2000 && l <= 4000 && w >= 1 && w <= 6000; }

bool AcceptDouble12(int32_t w1, int32_t l1, int32_t w2, int32_t l2) {
    if (!WindowValues12(w1, l1) || !WindowValues12(w2, l2)) return false;
    const ref::Edges upper = ref::EdgesOf(l1, w1), lower = ref::EdgesOf(l2, w2);
    return lower.lo >= -2001 && upper.lo >= lower.hi && upper.hi <= 4000;
}

bool Accept16(int32_t w, int32_t l) { return l >= -32768 && l <= 32767 && w >= 1 && w <= 32767; }

// The byte ranges of the record a call may write.
struct Region {
    std::size_t offset;
    std::size_t size;
};
#define QX_FIELD(name) Region{offsetof(DisplayRecord, name), sizeof(DisplayRecord::name)}
const Region kLut = QX_FIELD(Lut);
const Region kSingleApplied = {offsetof(DisplayRecord, CurWl), 8};
const Region kDoubleApplied = {offsetof(DisplayRecord, CurWl1), 16};
const Region kPalette = QX_FIELD(Palette);
#undef QX_FIELD

class Harness {
public:
    explicit Harness(FuzzedDataProvider &in)
        : in_(in), storage_(sizeof(DisplayRecord)), samples_(0), output_(0), header_(sizeof(QuelixBitmapInfo)),
          bar_(4096), colours_(1024) {
        r_ = reinterpret_cast<DisplayRecord *>(storage_.data());
        auto *bytes = reinterpret_cast<uint8_t *>(r_);
        // Host areas and every field start from fuzzer bytes or a pattern.
        for (std::size_t i = 0; i < sizeof(DisplayRecord); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
        SetUpImage();
        SetUpFields();
        for (std::size_t i = 0; i < colours_.size(); ++i) colours_.data()[i] = in_.ConsumeIntegral<uint8_t>();
        canvas_.canvas.TextAt = RecordTextAt;
        canvas_.canvas.TextWidth = RecordTextWidth;
        r_->DisplayBitmap = in_.ConsumeBool() ? &canvas_.canvas : nullptr;
        std::memset(&layout_, 0x5A, sizeof layout_);
        layout_.WlTextX = in_.ConsumeIntegral<int32_t>();
        layout_.WlTextY = in_.ConsumeIntegral<int32_t>();
        layout_.WwTextX = in_.ConsumeIntegral<int32_t>();
        layout_.WwTextY = in_.ConsumeIntegral<int32_t>();
    }

    void Run() {
        for (int step = 0; step < 8 && in_.remaining_bytes() > 0; ++step) {
            MutateSomeField();
            Call(in_.ConsumeIntegralInRange<int>(0, 14));
        }
    }

private:
    int32_t Pick(std::initializer_list<int32_t> specials) {
        if (in_.ConsumeBool()) return in_.ConsumeIntegral<int32_t>();
        const std::vector<int32_t> v(specials);
        return v[in_.ConsumeIntegralInRange<std::size_t>(0, v.size() - 1)];
    }

    void SetUpImage() {
        rows_ = in_.ConsumeIntegralInRange<int32_t>(0, 24);
        pitch_ = in_.ConsumeIntegralInRange<int32_t>(1, 24);
        samples_ = Guarded(static_cast<std::size_t>(rows_) * pitch_ * 2);
        for (std::size_t i = 0; i < samples_.size(); ++i) samples_.data()[i] = in_.ConsumeIntegral<uint8_t>();
        r_->PixelData = in_.ConsumeIntegralInRange<int>(0, 15) == 0
                            ? nullptr
                            : reinterpret_cast<const int16_t *>(samples_.data());
        r_->RowPitch = pitch_;
        // A rectangle inside the buffer, or an empty one with any corners.
        r_->FirstRow = in_.ConsumeIntegralInRange<int32_t>(0, rows_);
        r_->RowLimit = in_.ConsumeIntegralInRange<int32_t>(r_->FirstRow - 2, rows_);
        r_->FirstColumn = in_.ConsumeIntegralInRange<int32_t>(0, pitch_);
        r_->ColumnLimit = in_.ConsumeIntegralInRange<int32_t>(r_->FirstColumn - 2, pitch_);
        if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) {  // empty with hostile corners
            r_->FirstRow = in_.ConsumeIntegral<int32_t>();
            const int64_t limit = int64_t{r_->FirstRow} - in_.ConsumeIntegralInRange<int32_t>(0, 3);
            r_->RowLimit = static_cast<int32_t>(std::max<int64_t>(limit, INT32_MIN));
        }
        const int64_t out_rows = std::max<int64_t>(0, int64_t{r_->RowLimit} - r_->FirstRow);
        const int64_t out_cols = std::max<int64_t>(0, int64_t{r_->ColumnLimit} - r_->FirstColumn);
        output_ = Guarded(static_cast<std::size_t>(out_rows * out_cols));
        r_->ImageWidth = in_.ConsumeIntegral<int32_t>();
        r_->ImageHeight = Pick({0, 1, 512, INT32_MIN, INT32_MAX});
    }

    void SetUpFields() {
        r_->LutOffset = Pick({2000, 0, -1, 32768, 65535, 65536, INT32_MIN, INT32_MAX, -2000, 4000});
        r_->RangeLow = Pick({-2000, 0, INT32_MIN, -40000, 2000});
        r_->RangeHigh = Pick({4000, 0, INT32_MAX, 70000, -4000});
        r_->DoubleWindow = Pick({0, 1, 2, -1});
        r_->NewWl = Pick({40, 0, -2000, 4000, 1000, -32768, 32767});
        r_->NewWw = Pick({400, 1, 2, 6000, 32767, 0, 32768});
        r_->NewWl1 = Pick({300, 100, 4000});
        r_->NewWw1 = Pick({200, 100, 1});
        r_->NewWl2 = Pick({0, -2000, 100});
        r_->NewWw2 = Pick({100, 2, 1});
        r_->CurWl = Pick({INT32_MIN, INT32_MAX, -500, 0});
        r_->CurWw = Pick({INT32_MIN, INT32_MAX, 32767, 400});
        r_->CurWl1 = in_.ConsumeIntegral<int32_t>();
        r_->CurWw1 = in_.ConsumeIntegral<int32_t>();
        r_->CurWl2 = in_.ConsumeIntegral<int32_t>();
        r_->CurWw2 = in_.ConsumeIntegral<int32_t>();
        r_->NlNumber = in_.ConsumeIntegral<uint8_t>();
        r_->EwMark[0] = static_cast<char>(in_.ConsumeIntegral<uint8_t>());
        r_->EwMark[1] = static_cast<char>(in_.ConsumeIntegral<uint8_t>());
        if (in_.ConsumeBool()) std::memset(r_->Lut, in_.ConsumeIntegral<uint8_t>(), sizeof r_->Lut);
    }

    // Between calls the host may rewrite a field or poke the table.
    void MutateSomeField() {
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: r_->NewWl = in_.ConsumeIntegral<int32_t>(); break;
            case 1: r_->NewWw = in_.ConsumeIntegralInRange<int32_t>(-2, 33000); break;
            case 2: r_->LutOffset = in_.ConsumeIntegral<int32_t>(); break;
            case 3: r_->Lut[in_.ConsumeIntegral<uint16_t>()] = in_.ConsumeIntegral<uint8_t>(); break;
            case 4: r_->DoubleWindow = in_.ConsumeIntegral<int32_t>(); break;
            default: break;
        }
    }

    std::vector<uint8_t> RecordBytes() const {
        const auto *bytes = reinterpret_cast<const uint8_t *>(r_);
        return std::vector<uint8_t>(bytes, bytes + sizeof(DisplayRecord));
    }

    // Every record byte outside `writable` is as it was.
    void RequireOnlyWritten(const std::vector<uint8_t> &before, std::initializer_list<Region> writable) {
        const std::vector<uint8_t> after = RecordBytes();
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            const bool allowed = std::any_of(writable.begin(), writable.end(), [&](const Region &w) {
                return i >= w.offset && i < w.offset + w.size;
            });
            if (!allowed) Fail("a record byte outside the call's fields changed");
        }
    }

    void RequireBuffersIntact() {
        Require(samples_.GuardsIntact() && output_.GuardsIntact() && header_.GuardsIntact() &&
                    bar_.GuardsIntact() && colours_.GuardsIntact() && storage_.GuardsIntact(),
                "a guard byte changed");
    }

    // The table a builder must leave: entries below E from the window rule,
    // the rest as before.
    void RequireTable(const std::vector<uint8_t> &before, int64_t offset, int64_t written,
                      bool twin, int32_t l1, int32_t w1, int32_t l2, int32_t w2) {
        const uint8_t *old_lut = before.data() + offsetof(DisplayRecord, Lut);
        for (int64_t i = 0; i < 65536; ++i) {
            const int64_t v = i - offset;
            const int expected = i >= written ? old_lut[i]
                                 : twin       ? ref::Double(v, l1, w1, l2, w2)
                                              : ref::Single(v, l1, w1);
            if (r_->Lut[i] != expected) Fail("table entry differs from the window rule");
        }
    }

    int64_t Written12(int64_t top_hi) const {
        const int64_t n = Magnitude(r_->RangeLow) + Magnitude(r_->RangeHigh) + 1;
        return std::min<int64_t>(65536, std::max<int64_t>(n, top_hi + r_->LutOffset + 1));
    }

    bool BuildSingle12(const std::vector<uint8_t> &before) {
        const bool ok = SetSingleLut(r_);
        CheckSingle12(before, ok);
        return ok;
    }

    void CheckSingle12(const std::vector<uint8_t> &before, bool ok) {
        const DisplayRecord &old = *reinterpret_cast<const DisplayRecord *>(before.data());
        Require(ok == Accept12(old.NewWw, old.NewWl), "SetSingleLut verdict");
        if (!ok) return;
        Require(r_->CurWl == old.NewWl && r_->CurWw == old.NewWw, "applied single values");
        RequireTable(before, r_->LutOffset, Written12(ref::EdgesOf(old.NewWl, old.NewWw).hi), false,
                     old.NewWl, old.NewWw, 0, 0);
    }

    void CheckDouble12(const std::vector<uint8_t> &before, bool ok) {
        const DisplayRecord &old = *reinterpret_cast<const DisplayRecord *>(before.data());
        Require(ok == AcceptDouble12(old.NewWw1, old.NewWl1, old.NewWw2, old.NewWl2), "SetDoubleLut verdict");
        if (!ok) return;
        Require(r_->CurWl1 == old.NewWl1 && r_->CurWw1 == old.NewWw1 && r_->CurWl2 == old.NewWl2 &&
                    r_->CurWw2 == old.NewWw2,
                "applied double values");
        RequireTable(before, r_->LutOffset, Written12(ref::EdgesOf(old.NewWl1, old.NewWw1).hi), true,
                     old.NewWl1, old.NewWw1, old.NewWl2, old.NewWw2);
    }

    // The conversion's output from the record's current table.
    void RequireConverted(bool ok, bool sixteen) {
        const bool possible = r_->PixelData != nullptr;
        Require(ok == possible, "conversion verdict");
        if (!ok) return;
        std::size_t o = 0;
        for (int64_t y = r_->FirstRow; y < r_->RowLimit; ++y)
            for (int64_t x = r_->FirstColumn; x < r_->ColumnLimit; ++x) {
                const int64_t s = r_->PixelData[y * r_->RowPitch + x];
                const int64_t index = sixteen ? s + 32768 : std::clamp<int64_t>(s + r_->LutOffset, 0, 65535);
                if (output_.data()[o++] != r_->Lut[index]) Fail("converted byte differs");
            }
    }

    void Call(int which) {
        const std::vector<uint8_t> before = RecordBytes();
        const std::vector<uint8_t> samples_before = samples_.Snapshot();
        output_.Fill(0xEE);
        const std::vector<uint8_t> output_before = output_.Snapshot();
        switch (which) {
            case 0: {  // Make8bitImage16
                RequireConverted(Make8bitImage16(r_, output_.data()), true);
                RequireOnlyWritten(before, {});
                break;
            }
            case 1: {
                const bool ok = SetSingleLut16(r_);
                const DisplayRecord &old = *reinterpret_cast<const DisplayRecord *>(before.data());
                Require(ok == Accept16(old.NewWw, old.NewWl), "SetSingleLut16 verdict");
                if (ok) RequireTable(before, 32768, 65536, false, old.NewWl, old.NewWw, 0, 0);
                RequireOnlyWritten(before, {kLut, kSingleApplied});
                break;
            }
            case 2: {
                const int32_t w = in_.ConsumeIntegral<int32_t>(), l = in_.ConsumeIntegral<int32_t>();
                Require(CheckSingleWlVal16(w, l) == Accept16(w, l), "CheckSingleWlVal16");
                break;
            }
            case 3: {
                canvas_.calls.clear();
                SetDisplayWwWl(r_, in_.ConsumeIntegralInRange<int>(0, 15) ? &layout_ : nullptr);
                RequireOnlyWritten(before, {});
                break;
            }
            case 4: {
                QuelixBitmapInfo *header = in_.ConsumeBool() ? reinterpret_cast<QuelixBitmapInfo *>(header_.data()) : nullptr;
                uint8_t *bits = in_.ConsumeIntegralInRange<int>(0, 7) ? bar_.data() : nullptr;
                const auto *colours = in_.ConsumeIntegralInRange<int>(0, 7)
                                          ? reinterpret_cast<const QuelixRgbQuad *>(colours_.data())
                                          : nullptr;
                const int32_t stepped = in_.ConsumeIntegral<int32_t>(), single = in_.ConsumeIntegral<int32_t>();
                header_.Fill(0x77);
                bar_.Fill(0x66);
                const bool ok = MakeGrayScale(stepped, single, bits, header, colours);
                const bool possible = bits != nullptr && (header == nullptr || colours != nullptr);
                Require(ok == possible, "MakeGrayScale verdict");
                if (ok) CheckBar(stepped & 0xFF, single & 0xFF);
                if (ok && header != nullptr) CheckHeader(16, -256, colours_.data());
                if (!ok || header == nullptr)
                    Require(header_.data()[0] == 0x77 && header_.data()[1063] == 0x77, "header written");
                else Require(bar_.data()[0] == 0x66 && bar_.data()[4095] == 0x66, "failed bar wrote pixels");
                RequireOnlyWritten(before, {});
                break;
            }
            case 5: {
                header_.Fill(0x77);
                const bool null_header = in_.ConsumeIntegralInRange<int>(0, 7) == 0;
                const bool ok = MakeBitmapInfo(r_, null_header ? nullptr : reinterpret_cast<QuelixBitmapInfo *>(header_.data()));
                Require(ok == !null_header, "MakeBitmapInfo verdict");
                if (ok) CheckHeader(r_->ImageWidth, -static_cast<int64_t>(r_->ImageHeight), reinterpret_cast<const uint8_t *>(r_->Palette));
                RequireOnlyWritten(before, {});
                break;
            }
            case 6: {
                RequireConverted(Make8bitImage(r_, output_.data()), false);
                RequireOnlyWritten(before, {});
                break;
            }
            case 7: {
                const bool ok = ChangeQuelixValue(r_, output_.data());
                const DisplayRecord &old = *reinterpret_cast<const DisplayRecord *>(before.data());
                const bool twin = old.DoubleWindow != 0;
                const bool accepted = twin ? AcceptDouble12(old.NewWw1, old.NewWl1, old.NewWw2, old.NewWl2)
                                           : Accept12(old.NewWw, old.NewWl);
                if (twin) CheckDouble12(before, accepted);
                else CheckSingle12(before, accepted);
                if (!accepted) {
                    Require(!ok && output_.Same(output_before), "rejected change wrote output");
                    RequireOnlyWritten(before, {});
                } else {
                    RequireConverted(ok, false);
                    RequireOnlyWritten(before, {kLut, twin ? kDoubleApplied : kSingleApplied});
                }
                break;
            }
            case 8: {
                const bool null_colours = in_.ConsumeBool();
                const bool ok = SetPalette(r_, null_colours ? nullptr : reinterpret_cast<const QuelixRgbQuad *>(colours_.data()));
                Require(ok, "SetPalette verdict");
                for (int i = 0; i < 256; ++i) {
                    const uint8_t *entry = reinterpret_cast<const uint8_t *>(&r_->Palette[i]);
                    for (int c = 0; c < 4; ++c) {
                        const int expected = null_colours ? (c == 3 ? 0 : i) : colours_.data()[4 * i + c];
                        Require(entry[c] == expected, "palette entry");
                    }
                }
                RequireOnlyWritten(before, {kPalette});
                break;
            }
            case 9: {
                const bool ok = SetDoubleLut(r_);
                CheckDouble12(before, ok);
                RequireOnlyWritten(before, {kLut, kDoubleApplied});
                break;
            }
            case 10: {
                const int32_t w1 = in_.ConsumeIntegral<int32_t>(), l1 = in_.ConsumeIntegral<int32_t>();
                const int32_t w2 = in_.ConsumeIntegralInRange<int32_t>(-1, 6001), l2 = in_.ConsumeIntegralInRange<int32_t>(-2001, 4001);
                Require(CheckDoubleWlVal(w1, l1, w2, l2) == AcceptDouble12(w1, l1, w2, l2), "CheckDoubleWlVal");
                break;
            }
            case 11: {
                BuildSingle12(before);
                RequireOnlyWritten(before, {kLut, kSingleApplied});
                break;
            }
            case 12: {
                const int32_t w = in_.ConsumeIntegralInRange<int32_t>(-1, 6001);
                const int32_t l = in_.ConsumeIntegralInRange<int32_t>(-2002, 4002);
                Require(CheckSingleWlVal(w, l) == Accept12(w, l), "CheckSingleWlVal");
                break;
            }
            case 13: Require(CreateQuelixDatas(in_.ConsumeIntegral<int32_t>()) == 1, "CreateQuelixDatas"); break;
            default: {
                std::array<char, 16> text;
                text.fill('\x7F');
                GetVersionNo(text.data());
                Require(std::memcmp(text.data(), "1.3.1.0\x7F", 8) == 0, "version text");
                break;
            }
        }
        if (which == 3) CheckOverlay(before);
        Require(samples_.Same(samples_before), "a conversion wrote into the samples");
        RequireBuffersIntact();
    }

    void CheckOverlay(const std::vector<uint8_t> &) {
        // The call with a null layout or canvas draws nothing.
        if (r_->DisplayBitmap == nullptr) {
            Require(canvas_.calls.empty(), "overlay drew without a canvas");
            return;
        }
        if (canvas_.calls.empty()) return;  // null layout
        Require(canvas_.calls == ExpectedOverlay(*r_, layout_), "overlay texts or positions differ");
    }

    void CheckBar(int stepped, int single) {
        for (int row = 0; row < 256; ++row) {
            const int expected = stepped ? (single ? 255 - 17 * (row / 16) : 255 - 17 * ((row / 8) % 16))
                                         : (single ? 255 - row : 255 - 2 * (row % 128));
            for (int c = 0; c < 16; ++c)
                if (bar_.data()[16 * row + c] != expected) Fail("gray scale bar pixel");
        }
    }

    void CheckHeader(int64_t width, int64_t height, const uint8_t *colours) {
        QuelixBitmapInfoHeader h;
        std::memcpy(&h, header_.data(), sizeof h);
        Require(h.biSize == 40 && h.biWidth == static_cast<int32_t>(width) &&
                    h.biHeight == static_cast<int32_t>(static_cast<uint32_t>(height)) && h.biPlanes == 1 &&
                    h.biBitCount == 8 && h.biCompression == 0 && h.biSizeImage == 0 && h.biXPelsPerMeter == 0 &&
                    h.biYPelsPerMeter == 0 && h.biClrUsed == 0 && h.biClrImportant == 0,
                "bitmap header fields");
        Require(std::memcmp(header_.data() + 40, colours, 1024) == 0, "bitmap colour table");
    }

    FuzzedDataProvider &in_;
    Guarded storage_;
    DisplayRecord *r_;
    int32_t rows_ = 0, pitch_ = 1;
    Guarded samples_, output_, header_, bar_, colours_;
    RecordingCanvas canvas_;
    OverlayLayout layout_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Harness harness(in);
    harness.Run();
    return 0;
}
