// Encoders of the rendered picture. Each returns the whole file in memory;
// WriteOutput stores it crash-safely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quelixman.h"

namespace quelix {

// An 8-bit palette picture: indices top row first, no row padding, and the
// bitmap header with its colour table as MakeBitmapInfo fills it.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> indices;
    QuelixBitmapInfo info{};
};

enum class OutputFormat { Png, Bmp, Pgm };

// The format named by a file extension (.png, .bmp, .pgm, any case).
OutputFormat FormatOfPath(const std::string &path);
const char *ExtensionOf(OutputFormat format);

// The displayed gray of every pixel: the colour table applied to the indices
// (the tables quelix sets are gray, so any channel is the gray value).
std::vector<uint8_t> GrayPixels(const Picture &picture);

std::vector<uint8_t> EncodePng(const Picture &picture);
std::vector<uint8_t> EncodeBmp(const Picture &picture);
std::vector<uint8_t> EncodePgm(const Picture &picture);

// The picture in the format's file encoding.
std::vector<uint8_t> Encode(OutputFormat format, const Picture &picture);

// Stores the encoded picture at path crash-safely; "-" is standard output.
void WriteOutput(const std::string &path, OutputFormat format, const Picture &picture);

}  // namespace quelix
