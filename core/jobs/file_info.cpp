/*
 * Describes one DICOM file, as indented text lines or as one JSON object. ReadFileInfo does the
 * reading and picks the default VOI; the text and JSON functions then only format the FileInfo it
 * returns, so one reading can serve both forms. Warnings travel apart from the FileInfo: the JSON
 * form lists what its Diagnostics argument holds, so it needs the object that was given to
 * ReadFileInfo, after that call. Both forms are built by appending to one string, in a fixed order
 * of fields.
 */
#include "file_info.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "info_details.h"

namespace quelix {
namespace {}  // namespace

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for
        // control characters below; as unsigned it is 195.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            // The escape takes six characters and the terminating zero, since a value below 0x20
            // fits the four digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// printf into a string.
[[gnu::format(printf, 2, 3)]] void Append(std::string &text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    // The first vsnprintf uses up the list it is given, so it gets a copy; args stays fresh for a
    // second pass into the larger buffer.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    // vsnprintf returns the full length without the terminating zero, even when it cut the text. A
    // length of 511 still fits the buffer; 512 is already cut, and is formatted again into 513
    // bytes.
    if (n >= int(sizeof buffer)) {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        text.append(big.data(), size_t(n));
    } else if (n > 0) {
        // A negative n, a formatting error, appends nothing.
        text.append(buffer, size_t(n));
    }
    va_end(args);
}

const char *Bool(bool b) { return b ? "true" : "false"; }

// How the default VOI is applied: by the library's window or a table.
std::string AppliedBy(const DicomAttributes &a, const VoiChoice &choice) {
    // The order of the tests counts: wide samples and a Presentation LUT settle the answer
    // whatever VOI was chosen, so the choice is looked at only after them.
    if (a.Wide()) return "the tool, in double precision";
    if (a.AppliesPresentationLut()) return "a table the tool builds (with the Presentation LUT)";
    if (choice.kind == VoiChoice::Kind::None) return "the library's window";
    // Empty when the choice cannot be given to the library as a window; the answer is then a
    // table.
    const auto window = LibraryWindowOf(a, choice);
    if (window)
        return "the library's window level " + std::to_string(window->level) + " width " +
               std::to_string(window->width);
    return "a table the tool builds";
}

std::string ModalityText(const DicomAttributes &a) {
    // A Modality LUT takes precedence over a rescale when both are present; Json tests them in the
    // same order, so the two forms agree.
    if (a.modality_lut) return "Modality LUT, " + Describe(*a.modality_lut);
    if (!a.has_rescale) return "none (modality values are the stored values)";
    std::string text =
        "rescale slope " + FormatNumber(a.slope) + ", intercept " + FormatNumber(a.intercept);
    if (!a.rescale_type.empty()) text += " (" + a.rescale_type + ")";
    return text;
}

// For example "red 256 entries from 0, 16 bits".
std::string ChannelText(const char *name, const PaletteChannel &c) {
    return std::string(name) + " " + std::to_string(c.values.size()) + " entries from " +
           std::to_string(c.first) + ", " + std::to_string(c.bits) + " bits";
}

// The samples of a colour image, and its palette.
std::string ColourText(const ColourAttributes &c) {
    if (!c.palette)
        return std::to_string(c.samples_per_pixel) + " samples per pixel, planar configuration " +
               std::to_string(c.planar_configuration) +
               (c.planar_configuration ? " (one plane per colour)" : " (interleaved)");
    const ColourPalette &p = *c.palette;
    return std::string(p.segmented ? "segmented " : "") + "palette: " + ChannelText("red", p.red) +
           "; " + ChannelText("green", p.green) + "; " + ChannelText("blue", p.blue);
}

std::string ChannelJson(const PaletteChannel &c) {
    return "{\"entries\": " + std::to_string(c.values.size()) +
           ", \"first\": " + std::to_string(c.first) + ", \"bits\": " + std::to_string(c.bits) +
           "}";
}

// A fragment for the middle of an object, hence the leading comma. An image of 3 interleaved
// samples without a palette gives samples_per_pixel 3, planar_configuration 0 and palette null.
std::string ColourJson(const ColourAttributes &c) {
    std::string j = ", \"samples_per_pixel\": " + std::to_string(c.samples_per_pixel) +
                    ", \"planar_configuration\": " + std::to_string(c.planar_configuration);
    if (!c.palette) return j + ", \"palette\": null";
    const ColourPalette &p = *c.palette;
    return j + ", \"palette\": {\"segmented\": " + Bool(p.segmented) +
           ", \"red\": " + ChannelJson(p.red) + ", \"green\": " + ChannelJson(p.green) +
           ", \"blue\": " + ChannelJson(p.blue) + "}";
}

std::string Text(const std::string &file, const DicomAttributes &a, const VoiChoice &choice,
                 const std::vector<OverlayPlane> &overlays) {
    std::string t;
    // Text from outside goes in as an argument, never as the format, so a percent sign in a file
    // name is printed as it is.
    Append(t, "%s\n", file.c_str());
    Append(t, "  size: %u x %u, %d frame%s\n", a.columns, a.rows, a.frames,
           a.frames == 1 ? "" : "s");
    if (a.float_samples)
        Append(t, "  samples: %u-bit floating point (%s Pixel Data)\n", a.bits_allocated,
               a.bits_allocated == 64 ? "Double Float" : "Float");
    else
        Append(t, "  samples: %u bits allocated, %u stored, high bit %u, %s\n", a.bits_allocated,
               a.bits_stored, a.high_bit, a.is_signed ? "signed" : "unsigned");
    Append(t, "  photometric interpretation: %s\n", a.photometric.c_str());
    if (a.colour) Append(t, "  colour: %s\n", ColourText(*a.colour).c_str());
    if (a.frames_differ)
        Append(t, "  each frame has its own rescale or windows; those of frame 1 follow\n");
    Append(t, "  modality: %s\n", ModalityText(a).c_str());
    Append(t, "  windows:%s\n", a.windows.empty() ? " none" : "");
    for (size_t i = 0; i < a.windows.size(); ++i) {
        const StoredWindow &w = a.windows[i];
        // The strings built here are temporaries; they last until the end of the full expression,
        // so their c_str() pointers hold for the whole call. Numbers shown start at 1, while the
        // JSON arrays carry none.
        Append(t, "    %zu: %s%s\n", i + 1, Describe(w, a.function).c_str(),
               w.problem.empty() ? "" : (" (unusable: " + w.problem + ")").c_str());
    }
    Append(t, "  VOI LUTs:%s\n", a.voi_luts.empty() ? " none" : "");
    for (size_t i = 0; i < a.voi_luts.size(); ++i)
        Append(t, "    %zu: %s\n", i + 1, Describe(a.voi_luts[i]).c_str());
    Append(t, "  Presentation LUT Shape: %s%s\n",
           a.presentation_shape.empty() ? "none" : a.presentation_shape.c_str(),
           a.inverse ? " (shown inverted)" : "");
    Append(t, "  Presentation LUT: %s\n", DescribePresentation(a).c_str());
    Append(t, "  transfer syntax: %s (%s)\n", a.transfer_syntax_name.c_str(),
           a.transfer_syntax_uid.c_str());
    t += DetailsText(a, overlays);
    // The VOI choice plays no part in how a colour image is described here.
    if (a.colour)
        Append(t, "  shown by default with: its colours as RGB, no window\n");
    else
        Append(t, "  shown by default with: %s, through %s\n", NameOf(choice).c_str(),
               AppliedBy(a, choice).c_str());
    return t;
}

// Whether the table is usable is derived from the problem text, so the two fields cannot
// contradict each other.
std::string LutJson(const StoredLut &lut) {
    return "{\"entries\": " + std::to_string(lut.entries) +
           ", \"first\": " + std::to_string(lut.first) + ", \"bits\": " + std::to_string(lut.bits) +
           ", \"explanation\": " + JsonString(lut.explanation) +
           ", \"usable\": " + Bool(lut.problem.empty()) +
           ", \"problem\": " + JsonString(lut.problem) + "}";
}

std::string Json(const std::string &file, const DicomAttributes &a, const VoiChoice &choice,
                 const std::vector<OverlayPlane> &overlays, const Diagnostics &diagnostics) {
    std::string j = "{\"file\": " + JsonString(file);
    j += ", \"columns\": " + std::to_string(a.columns) + ", \"rows\": " + std::to_string(a.rows);
    j += ", \"frames\": " + std::to_string(a.frames);
    j += ", \"bits_allocated\": " + std::to_string(a.bits_allocated) +
         ", \"bits_stored\": " + std::to_string(a.bits_stored) +
         ", \"high_bit\": " + std::to_string(a.high_bit) + ", \"signed\": " + Bool(a.is_signed) +
         ", \"floating_point\": " + Bool(a.float_samples);
    j += ", \"photometric_interpretation\": " + JsonString(a.photometric);
    // A greyscale image gets the same three keys as ColourJson writes, so a reader finds them for
    // either kind.
    j += a.colour ? ColourJson(*a.colour)
                  : ", \"samples_per_pixel\": 1, \"planar_configuration\": null, \"palette\": null";
    if (a.modality_lut)
        j += ", \"modality\": {\"kind\": \"lut\", \"lut\": " + LutJson(*a.modality_lut) + "}";
    else if (a.has_rescale)
        j += ", \"modality\": {\"kind\": \"rescale\", \"slope\": " + FormatNumber(a.slope) +
             ", \"intercept\": " + FormatNumber(a.intercept) +
             ", \"type\": " + JsonString(a.rescale_type) + "}";
    else
        j += ", \"modality\": {\"kind\": \"none\"}";
    // Bool returns a plain pointer, which cannot be added to a literal; one side has to be a
    // std::string.
    j += ", \"frames_differ\": " + std::string(Bool(a.frames_differ));
    j += ", \"voi_lut_function\": " + JsonString(NameOf(a.function));
    j += ", \"windows\": [";
    for (size_t i = 0; i < a.windows.size(); ++i) {
        const StoredWindow &w = a.windows[i];
        j += i ? ", " : "";
        // An unusable window has null for its numbers but keeps its place in the array, with the
        // stored texts and the problem to show why.
        j += "{\"center\": " + (w.problem.empty() ? FormatNumber(w.center) : "null") +
             ", \"width\": " + (w.problem.empty() ? FormatNumber(w.width) : "null") +
             ", \"center_text\": " + JsonString(w.center_text) +
             ", \"width_text\": " + JsonString(w.width_text) +
             ", \"explanation\": " + JsonString(w.explanation) +
             ", \"usable\": " + Bool(w.problem.empty()) +
             ", \"problem\": " + JsonString(w.problem) + "}";
    }
    j += "], \"voi_luts\": [";
    for (size_t i = 0; i < a.voi_luts.size(); ++i) j += (i ? ", " : "") + LutJson(a.voi_luts[i]);
    // A missing shape is written as null rather than as an empty string.
    j += "], \"presentation_lut_shape\": " +
         (a.presentation_shape.empty() ? std::string("null") : JsonString(a.presentation_shape));
    j += ", \"presentation_lut\": " +
         (a.presentation_lut ? LutJson(*a.presentation_lut) : std::string("null"));
    j += ", \"inverted\": " + std::string(Bool(a.inverse));
    j += ", \"transfer_syntax\": {\"uid\": " + JsonString(a.transfer_syntax_uid) +
         ", \"name\": " + JsonString(a.transfer_syntax_name) + "}";
    j += DetailsJson(a, overlays);
    j += ", \"default_voi\": " + JsonString(NameOf(choice));
    j += ", \"applied_by\": " + JsonString(AppliedBy(a, choice));
    j += ", \"warnings\": [";
    for (size_t i = 0; i < diagnostics.warnings().size(); ++i)
        j += (i ? ", " : "") + JsonString(diagnostics.warnings()[i]);
    return j + "]}";
}

}  // namespace

FileInfo ReadFileInfo(const InputData &input, Diagnostics &diagnostics) {
    const ReadOptions options;
    FileInfo info;
    // The attributes must be filled before ChooseVoi reads them. Both calls add to the same
    // diagnostics, and the overlays come back through the pointer.
    info.attributes = ReadDicomAttributes(CheckInput(input, options), diagnostics, &info.overlays);
    // The empty braces ask for no particular VOI, so the result is the default one that the output
    // names.
    info.choice = ChooseVoi(info.attributes, {}, diagnostics);
    return info;
}

std::string InfoText(const std::string &file, const FileInfo &info) {
    return Text(file, info.attributes, info.choice, info.overlays);
}

std::string InfoJson(const std::string &file, const FileInfo &info,
                     const Diagnostics &diagnostics) {
    return Json(file, info.attributes, info.choice, info.overlays, diagnostics);
}

// Keeps the file key of InfoJson's object, so that a failed file can still be matched to its name.
std::string InfoErrorJson(const std::string &file, const std::string &error) {
    return "{\"file\": " + JsonString(file) + ", \"error\": " + JsonString(error) + "}";
}

}  // namespace quelix
