// The web package's WebAssembly module (embind): the library's window on a
// caller's samples, RGBA for a canvas, and the display core rendering a
// data set that dicom-parser parsed, with the tool's rules and messages.
// quelix::Error reaches JavaScript as an Error with the tool's message,
// WindowRejected as a RangeError.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "frame_bytes.h"
#include "frame_display.h"
#include "js_attribute_source.h"
#include "quelixman.h"
#include "read_attributes.h"
#include "render.h"
#include "rle_frame.h"
#include "window_rgba.h"

namespace quelix::web {
namespace {

using emscripten::val;

[[noreturn]] void ThrowJs(const char *type, const std::string &message) {
    val::global(type).new_(message).throw_();
    __builtin_unreachable();
}

// Runs f, turning the core's exceptions into JavaScript errors.
template <class F>
auto Guarded(F f) -> decltype(f()) {
    try {
        return f();
    } catch (const WindowRejected &e) {
        ThrowJs("RangeError", e.what());
    } catch (const std::exception &e) {
        ThrowJs("Error", e.what());
    }
}

std::unique_ptr<DisplayRecord> ZeroedRecord() {
    auto record = std::make_unique<DisplayRecord>();
    std::memset(record.get(), 0, sizeof(DisplayRecord));
    SetPalette(record.get(), nullptr);
    return record;
}

// The library's 16-bit window on a caller's samples, through one record.
class Windowing {
  public:
    Windowing() : record_(ZeroedRecord()) {}

    // Samples at address `samples` (width x height int16, row after row)
    // into `out` (width x height bytes); false when the library rejects the
    // window.
    bool Window(uintptr_t samples, int32_t width, int32_t height, int32_t level,
                int32_t window_width, uintptr_t out) {
        if (!CheckSingleWlVal16(window_width, level) || !Table(level, window_width)) return false;
        DisplayRecord &r = *record_;
        r.PixelData = reinterpret_cast<const int16_t *>(samples);
        r.ImageWidth = r.RowPitch = r.ColumnLimit = width;
        r.ImageHeight = r.RowLimit = height;
        r.FirstColumn = r.FirstRow = 0;
        return Make8bitImage16(&r, reinterpret_cast<uint8_t *>(out));
    }

    // The same window as opaque RGBA at `out` (4 bytes a pixel) in one pass:
    // computed without a table where the SIMD kernel follows the window,
    // else looked up in the table (built when the window changed).
    bool WindowRgba(uintptr_t samples, int32_t width, int32_t height, int32_t level,
                    int32_t window_width, uintptr_t out) {
        if (!CheckSingleWlVal16(window_width, level)) return false;
        const auto *in = reinterpret_cast<const int16_t *>(samples);
        const std::ptrdiff_t n = std::ptrdiff_t{width} * height;
        auto *rgba = reinterpret_cast<uint8_t *>(out);
        if (rgba_kernel_.Compute(in, n, level, window_width, rgba)) return true;
        if (!Table(level, window_width)) return false;
        LookupRgba(in, n, record_->Lut, rgba);
        return true;
    }

    // count grays at `pixels` as opaque RGBA at `out`.
    static void Rgba(uintptr_t pixels, size_t count, uintptr_t out) {
        GrayRgba(reinterpret_cast<const uint8_t *>(pixels), std::ptrdiff_t(count),
                 reinterpret_cast<uint8_t *>(out));
    }

  private:
    // The record's table for the window, rebuilt only when the window changed.
    bool Table(int32_t level, int32_t window_width) {
        DisplayRecord &r = *record_;
        if (table_ && r.CurWl == level && r.CurWw == window_width) return true;
        r.NewWl = level;
        r.NewWw = window_width;
        table_ = SetSingleLut16(&r) != 0;
        return table_;
    }

    std::unique_ptr<DisplayRecord> record_;
    bool table_ = false;
    RgbaKernel rgba_kernel_;
};

std::optional<int32_t> OptionalInt(const val &options, const char *name) {
    const val v = options[name];
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return v.as<int32_t>();
}

bool Flag(const val &options, const char *name) {
    const val v = options[name];
    return !v.isNull() && !v.isUndefined() && v.as<bool>();
}

// One data set rendered frame by frame as quelix renders it. The options
// were checked in JavaScript (web/quelixman.js).
class DicomRender {
  public:
    DicomRender(val adapter, val options, uintptr_t pixels, size_t length)
        : source_(std::move(adapter)),
          diagnostics_(options["name"].as<std::string>(), Flag(options, "strict")),
          pixels_(reinterpret_cast<const uint8_t *>(pixels), length),
          record_(ZeroedRecord()) {
        Guarded([&] {
            VoiRequest voi;
            voi.window = OptionalInt(options, "window");
            voi.voi_lut = OptionalInt(options, "voiLut");
            const auto level = OptionalInt(options, "level");
            if (level) {
                voi.own_window = true;
                render_.window.single = FileWindow{*level, *OptionalInt(options, "width")};
            }
            if (const auto bits = OptionalInt(options, "bits"))
                render_.window.path = *bits == 12 ? ConversionPath::Bits12 : ConversionPath::Bits16;
            DicomAttributes a = ReadDisplayAttributes(source_, diagnostics_);
            if (a.Wide() || a.bits_allocated == 1)
                throw Error(
                    "1-bit, 32-bit and floating-point images are not shown in the "
                    "browser; quelix renders them");
            if (a.colour)
                throw Error("colour images (" + a.photometric +
                            ") are not shown in the browser; quelix and the Python package "
                            "render them");
            a.transfer_syntax_uid = options["transferSyntax"].as<std::string>();
            a.transfer_syntax_name = options["transferSyntaxName"].as<std::string>();
            a.encapsulated = Flag(options, "encapsulated");
            rle_ = Flag(options, "rle");
            attributes_ = a;
            file_.emplace(voi);
            file_->SetAttributes(a, diagnostics_);
            VoiRequest own = voi;
            own.own_window = true;
            own.window = own.voi_lut = std::nullopt;
            user_.emplace(own);
            user_->SetAttributes(std::move(a), diagnostics_);
            return 0;
        });
    }

    int32_t Frames() const { return attributes_.frames; }
    int32_t Rows() const { return attributes_.rows; }
    int32_t Columns() const { return attributes_.columns; }
    std::string Photometric() const { return attributes_.photometric; }
    int32_t Windows() const { return int32_t(attributes_.windows.size()); }
    val StoredWindow(int32_t i) const {
        const auto &w = attributes_.windows.at(size_t(i));
        val o = val::object();
        o.set("center", w.center);
        o.set("width", w.width);
        o.set("explanation", w.explanation);
        o.set("problem", w.problem);
        return o;
    }
    int32_t VoiLuts() const { return int32_t(attributes_.voi_luts.size()); }
    std::string VoiFunctionName() const { return NameOf(attributes_.function); }
    val Warnings() const {
        val list = val::array();
        for (const std::string &w : diagnostics_.warnings()) list.call<void>("push", w);
        return list;
    }

    // Frame (from 1), with the file's display or (window_width > 0) the
    // window level/width in modality units; decorations: the bar and the
    // overlay as --bar stepped --overlay draw them. `frame_bytes` is an RLE
    // frame's joined fragments or a frame a codec decoded (0 length for
    // uncompressed data).
    val Render(int32_t frame, int32_t level, int32_t window_width, bool decorations,
               uintptr_t frame_bytes, size_t frame_length) {
        return Guarded([&] {
            const bool own = window_width > 0;
            FrameDisplay &display = own ? *user_ : *file_;
            Image image = FrameImage(display, frame, frame_bytes, frame_length);
            RenderOptions options = render_;
            if (own) options.window.single = FileWindow{level, window_width};
            options.bar.enabled = options.overlay.enabled = decorations;
            const WindowChoice choice =
                ChooseWindow(options.window, image, Crop{0, 0, image.width, image.height});
            const Picture picture = quelix::Render(image, options, *record_, diagnostics_);
            grays_.resize(picture.indices.size());
            for (size_t i = 0; i < grays_.size(); ++i)
                grays_[i] = picture.info.bmiColors[picture.indices[i]].Green;
            const FileWindow applied =
                choice.output ? choice.label
                              : FileWindow{Saturated32(int64_t{choice.single.level} + image.shift),
                                           choice.single.width};
            val o = val::object();
            o.set("width", picture.width);
            o.set("height", picture.height);
            o.set("pixels", val(emscripten::typed_memory_view(grays_.size(), grays_.data())));
            o.set("level", applied.level);
            o.set("windowWidth", applied.width);
            return o;
        });
    }

  private:
    Image FrameImage(FrameDisplay &display, int32_t frame, uintptr_t bytes, size_t length) {
        if (frame < 1 || frame > Frames())
            throw Error("frame " + std::to_string(frame) + " requested, the file has " +
                        std::to_string(Frames()));
        if (attributes_.frames_differ)
            display.SetAttributes(ReadDisplayAttributes(source_, diagnostics_, frame - 1),
                                  diagnostics_);
        const std::span<const uint8_t> frame_bytes(reinterpret_cast<const uint8_t *>(bytes),
                                                   length);
        const std::vector<int32_t> stored =
            !attributes_.encapsulated ? NativeFrame(attributes_, pixels_, frame - 1)
            : rle_                    ? RleStoredValues(attributes_, frame_bytes, frame - 1)
                                      : NativeFrame(attributes_, frame_bytes, 0);
        return display.Display(stored, diagnostics_);
    }

    JsAttributeSource source_;
    Diagnostics diagnostics_;
    std::span<const uint8_t> pixels_;  // uncompressed pixel data, in the module's memory
    std::unique_ptr<DisplayRecord> record_;
    RenderOptions render_;
    DicomAttributes attributes_;
    std::optional<FrameDisplay> file_, user_;  // the file's display; a window the user gives
    std::vector<uint8_t> grays_;
    bool rle_ = false;  // encapsulated frames are RLE (else decoded in JavaScript)
};

std::string KernelRow() { return GetKernelRow(); }

}  // namespace
}  // namespace quelix::web

EMSCRIPTEN_BINDINGS(quelixman) {
    using namespace quelix::web;
    emscripten::function("kernelRow", &KernelRow);
    emscripten::class_<Windowing>("Windowing")
        .constructor<>()
        .function("window", &Windowing::Window)
        .function("windowRgba", &Windowing::WindowRgba)
        .class_function("rgba", &Windowing::Rgba);
    emscripten::class_<DicomRender>("DicomRender")
        .constructor<emscripten::val, emscripten::val, uintptr_t, size_t>()
        .function("frames", &DicomRender::Frames)
        .function("rows", &DicomRender::Rows)
        .function("columns", &DicomRender::Columns)
        .function("photometric", &DicomRender::Photometric)
        .function("windows", &DicomRender::Windows)
        .function("storedWindow", &DicomRender::StoredWindow)
        .function("voiLuts", &DicomRender::VoiLuts)
        .function("voiFunction", &DicomRender::VoiFunctionName)
        .function("warnings", &DicomRender::Warnings)
        .function("render", &DicomRender::Render);
}
