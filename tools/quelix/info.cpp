/*
 * Prints what each file holds, as text or as the elements of one JSON array. RunInfo loads a
 * file's bytes once, takes the attributes from them and, when an automatic window is wanted and
 * the image is not in colour, passes the same bytes to FindAutoWindow, which reads the pixels. A
 * failure stays with its file: it is reported, sets the status to 1, and the loop goes on.
 */
#include "info.h"

#include <cstdio>

#include "file_info.h"
#include "wide_render.h"

namespace quelix {
namespace {

// The window --auto finds in frame 1, in modality units: the values shown
// black and white, and the library's level and width of that ramp.
struct FoundWindow {
    double black = 0, white = 0;
    FileWindow window{0, 1};
};

// Wide images get their range and window from the wide-image functions as they are. For other
// images the range is measured on 16-bit samples from which image.shift was subtracted, so the
// shift is added back to return to modality units.
FoundWindow FindAutoWindow(const InputData &data, const AutoWindow &automatic,
                           Diagnostics &diagnostics) {
    ReadOptions options;
    options.voi.own_window = true;  // the modality values, as --auto renders them
    Image image = ReadInput(data, options, diagnostics);
    if (image.wide) {
        const Crop whole{0, 0, image.width, image.height};
        const WideRange range = WideRangeOf(image, whole, automatic);
        WindowRequest request;
        request.automatic = automatic;
        return {range.low, range.high, ChooseWideWindow(request, image, whole).label};
    }
    const ImageValueRange range =
        AutoRangeOf(image, Crop{0, 0, image.width, image.height}, automatic);
    const Ramp ramp = FullRangeRamp(range);
    FoundWindow found;
    // With a shift of 33768, the sample -32768 stands for the modality value 1000. The sum is
    // taken in 64 bits because it may not fit in 32.
    found.black = double(int64_t(range.low) + image.shift);
    found.white = double(int64_t(range.high) + image.shift);
    // The level is the start of the ramp plus half its width, rounded up: without a shift, a ramp
    // from 100 with width 51 has level 100 + 26 = 126.
    found.window = {Saturated32(ramp.lo + image.shift + (ramp.width + 1) / 2),
                    Saturated32(ramp.width)};
    return found;
}

std::string AutoText(const AutoWindow &automatic, const FoundWindow &f) {
    return "  automatic window (" + Describe(automatic) + ", frame 1): " + FormatNumber(f.black) +
           " black .. " + FormatNumber(f.white) + " white, level " +
           std::to_string(f.window.level) + " width " + std::to_string(f.window.width) + "\n";
}

// The file's JSON object with "auto_window" added as its last member.
std::string WithAutoJson(std::string object, const AutoWindow &automatic, const FoundWindow &f) {
    // Relies on the object ending in its closing brace with nothing after it, not even a newline.
    // The text added below ends in two braces, one for auto_window and one for the object.
    object.pop_back();  // the closing brace
    return object + ", \"auto_window\": {\"kind\": " + JsonString(Describe(automatic)) +
           ", \"frame\": 1, \"black\": " + FormatNumber(f.black) +
           ", \"white\": " + FormatNumber(f.white) +
           ", \"level\": " + std::to_string(f.window.level) +
           ", \"width\": " + std::to_string(f.window.width) + "}}";
}

}  // namespace

int RunInfo(const std::vector<std::string> &files, bool json,
            const std::optional<AutoWindow> &automatic) {
    int status = 0;
    if (json) std::printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
        Diagnostics diagnostics(files[i]);
        try {
            const InputData data = ReadInputData(files[i], ReadOptions());
            const FileInfo info = ReadFileInfo(data, diagnostics);
            std::optional<FoundWindow> found;
            // A colour image takes no window, automatic or other.
            if (automatic && !info.attributes.colour)
                found = FindAutoWindow(data, *automatic, diagnostics);
            if (json) {
                // The whole object is built before any of it is printed, so an exception leaves no
                // half-written element and the handler can print an error element in its place.
                std::string object = InfoJson(files[i], info, diagnostics);
                if (found) object = WithAutoJson(std::move(object), *automatic, *found);
                // The comma goes before each element but the first, here and in the handler alike,
                // so the array stays well formed whichever files fail.
                std::printf("%s\n  %s", i ? "," : "", object.c_str());
            } else {
                std::fputs(InfoText(files[i], info).c_str(), stdout);
                if (found) std::fputs(AutoText(*automatic, *found).c_str(), stdout);
            }
        } catch (const std::exception &e) {
            if (json)
                std::printf("%s\n  %s", i ? "," : "", InfoErrorJson(files[i], e.what()).c_str());
            std::fprintf(stderr, "quelix: %s: %s\n", files[i].c_str(), e.what());
            status = 1;
        }
        // Placed after the handler so that warnings gathered before a failure are printed too.
        diagnostics.Print();
    }
    if (json) std::printf("\n]\n");
    return status;
}

}  // namespace quelix
