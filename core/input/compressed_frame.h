// A frame of DCMTK's compressed transfer syntaxes (RLE, JPEG, JPEG-LS)
// decoded from its joined fragments: in a decoder worker when there is one
// (decoder_workers.h), else in a forked child in the same sandbox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dcmtk_frame.h"

namespace quelix {

// Decodes frame (index from 0) into out, whose size is the decoded frame's;
// quelix::Error naming the frame, the transfer syntax (syntax_name) and why
// when the codec refuses it or its worker fails or is killed at a limit.
// The frame's bytes are freed once the worker has its copy.
void DecodeCompressedFrame(const DcmtkFrameAttributes &attributes, std::vector<uint8_t> frame,
                           std::vector<uint8_t> &out, int32_t index,
                           const std::string &syntax_name);

}  // namespace quelix
