/*
 * Turns a file's pixel padding, transfer syntax and overlay planes into the closing part of its
 * description, as indented text lines or as JSON members. Both forms take the decoder wording from
 * one function, so they cannot disagree on it, while padding is prose in the text and numbers in
 * the JSON. Everything is built from the arguments alone; no pixel data is decoded here.
 */
#include "info_details.h"

#include "file_info.h"

namespace quelix {
namespace {

bool Among(const std::string &uid, std::initializer_list<const char *> uids) {
    for (const char *u : uids)
        if (uid == u) return true;
    return false;
}

const char *kInWorker = ", in a sandboxed decoder worker";

std::string OverlayJson(const OverlayPlane &p) {
    char group[8];
    std::snprintf(group, sizeof group, "%04X", p.group);
    // The group goes out as a quoted string because JSON has no hexadecimal numbers. A negative
    // bit position becomes null, and "drawn" is derived: true exactly when the plane's problem
    // text is empty.
    return std::string("{\"group\": ") + JsonString(group) +
           ", \"rows\": " + std::to_string(p.rows) + ", \"columns\": " + std::to_string(p.columns) +
           ", \"origin\": [" + std::to_string(p.origin_row) + ", " +
           std::to_string(p.origin_column) + "], \"type\": " + JsonString(p.type) +
           ", \"frames\": " + std::to_string(p.frames) +
           ", \"first_frame\": " + std::to_string(p.first_frame) + ", \"bit_position\": " +
           (p.bit_position < 0 ? std::string("null") : std::to_string(p.bit_position)) +
           ", \"label\": " + JsonString(p.label) +
           ", \"description\": " + JsonString(p.description) +
           ", \"drawn\": " + (p.problem.empty() ? "true" : "false") +
           ", \"problem\": " + JsonString(p.problem) + "}";
}

}  // namespace

std::string PaddingText(const DicomAttributes &a) {
    if (!a.padding) return "none";
    // A range whose ends are equal reads as one value: -2000 and -2000 give "value -2000", 0 and
    // 10 give "values 0 .. 10".
    if (a.padding->first == a.padding->second) return "value " + std::to_string(a.padding->first);
    return "values " + std::to_string(a.padding->first) + " .. " +
           std::to_string(a.padding->second);
}

std::string DecoderText(const DicomAttributes &a) {
    const std::string &uid = a.transfer_syntax_uid;
    if (!a.encapsulated) {
        if (uid == "1.2.840.10008.1.2.1.99")
            return "none (the data set is inflated by DCMTK's zlib reader, the frames read in "
                   "place)";
        return "none (uncompressed, read in place)";
    }
    if (uid == "1.2.840.10008.1.2.5") return std::string("DCMTK's RLE decoder") + kInWorker;
    if (Among(uid, {"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81"}))
        return std::string("DCMTK's JPEG-LS decoder") + kInWorker;
    if (Among(uid, {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.201",
                    "1.2.840.10008.1.2.4.202", "1.2.840.10008.1.2.4.203"}))
        return std::string("OpenJPEG") + kInWorker;
    // A starts-with test that must stay after the exact matches: 1.2.840.10008.1.2.4.80 and
    // 1.2.840.10008.1.2.4.90 share this prefix and would otherwise be described as JPEG.
    if (uid.rfind("1.2.840.10008.1.2.4.", 0) == 0)
        return std::string("DCMTK's JPEG decoder") + kInWorker;
    return "none known: the frames cannot be decoded";
}

std::string DetailsText(const DicomAttributes &a, const std::vector<OverlayPlane> &overlays) {
    std::string t = "  pixel padding: " + PaddingText(a) + "\n";
    t += "  decoder: " + DecoderText(a) + "\n";
    t += std::string("  overlays:") + (overlays.empty() ? " none" : "") + "\n";
    for (const OverlayPlane &plane : overlays) t += "    " + Describe(plane) + "\n";
    return t;
}

std::string DetailsJson(const DicomAttributes &a, const std::vector<OverlayPlane> &overlays) {
    std::string j = ", \"pixel_padding\": ";
    if (a.padding) {
        j += '[';
        j += std::to_string(a.padding->first);
        j += ", ";
        j += std::to_string(a.padding->second);
        j += ']';
    } else {
        // The key is written even without padding, so readers of the JSON find null rather than a
        // missing member.
        j += "null";
    }
    j += ", \"decoder\": " + JsonString(DecoderText(a));
    j += ", \"overlays\": [";
    // The separator precedes each plane but the first, so an empty list gives [].
    for (size_t i = 0; i < overlays.size(); ++i) j += (i ? ", " : "") + OverlayJson(overlays[i]);
    return j + "]";
}

}  // namespace quelix
