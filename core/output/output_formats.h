// The output formats, one row each in the table of output_formats.cpp: the
// name that --type takes, the file extension and the encoder. The extension
// check of -o, the choices of --type, the names of a folder's outputs and
// the writers all read that table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace quelix {

// What a format's encoder may be told (--quality).
struct EncodeOptions {
    int32_t quality = 90;  // lossy formats: 1 (smallest) .. 100 (best)
};

// Encodes the whole file into memory.
using Encoder = std::vector<uint8_t> (*)(const Picture &picture, const EncodeOptions &options);
using Encoder16 = std::vector<uint8_t> (*)(const Picture16 &picture, const EncodeOptions &options);

struct OutputFormat {
    std::string_view name;       // the --type value, lower case
    std::string_view extension;  // with the dot, lower case
    Encoder encode;
    std::string_view also = {};  // another extension -o takes ("": none)
    // A 16-bit row (--bits 16) encodes a Picture16 (encode is null). Its
    // extension is an 8-bit row's too: -o finds the 8-bit row, --bits 16
    // takes this one in its place (WideFormatOf).
    Encoder16 encode16 = nullptr;
};

// Every format; the first is the default of --type.
std::span<const OutputFormat> OutputFormats();

// The formats' names or extensions for a message: "png, bmp or pgm".
std::string FormatChoices(std::string_view OutputFormat::*field);

// The format of that name (as --type takes it); quelix::Error naming the
// formats when there is none.
const OutputFormat &FormatNamed(std::string_view name);

// The format named by a file extension (any case); quelix::Error naming the
// extensions when there is none.
const OutputFormat &FormatOfPath(const std::string &path);

// The 16-bit row of a format's extension (the format itself when it is
// one); quelix::Error naming the formats that have one.
const OutputFormat &WideFormatOf(const OutputFormat &format);

// The displayed gray of each index: the colour table's (the tables quelix
// sets are gray, so any channel is the gray value).
std::array<uint8_t, 256> GraysOf(const Picture &picture);

// The displayed gray of every pixel: GraysOf applied to the indices.
std::vector<uint8_t> GrayPixels(const Picture &picture);

// Stores the encoded picture at path crash-safely; "-" is standard output.
void WriteOutput(const std::string &path, const OutputFormat &format, const Picture &picture,
                 const EncodeOptions &options);
void WriteOutput(const std::string &path, const OutputFormat &format, const Picture16 &picture,
                 const EncodeOptions &options);

}  // namespace quelix
