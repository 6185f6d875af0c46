// The grayscale pipeline's test inputs and their expected pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void WritePipelineFixtures(const std::string &sample, const std::string &dir);

// The sample with encapsulated pixel data of JPEG 2000 codestreams, one
// fragment each, an empty offset table; meta_uid, when given, names the
// transfer syntax in the meta header instead of JPEG 2000 Lossless.
void WriteJpeg2000File(const std::string &sample,
                       const std::vector<std::vector<uint8_t>> &fragments, int32_t frames,
                       const char *meta_uid, const std::string &path);
