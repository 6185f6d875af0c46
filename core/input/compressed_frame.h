// A frame of DCMTK's compressed transfer syntaxes (RLE, JPEG, JPEG-LS)
// decoded from its fragments, joined where the decoder reads them: in a
// decoder worker when there is one (decoder_workers.h), else in a forked
// child in the same sandbox.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "child_process.h"
#include "dcmtk_frame.h"

namespace quelix {

// A decoded frame: its bytes at offset of memory, where the worker wrote
// them.
struct DecoderOutput {
    SharedMemory memory;
    size_t offset = 0;
    std::span<const uint8_t> bytes(size_t size) const { return {memory.data() + offset, size}; }
};

// Decodes frame index (from 0), the fragments joined, into out_size bytes,
// the decoded frame's; quelix::Error naming the frame, the transfer syntax
// (syntax_name) and why when the codec refuses it or its worker fails or is
// killed at a limit. check sees the joined bytes first and may refuse them
// (quelix::Error).
using JoinedCheck = void (*)(std::span<const uint8_t> frame, int32_t index);
DecoderOutput DecodeCompressedFrame(const DcmtkFrameAttributes &attributes,
                                    std::span<const std::span<const uint8_t>> fragments,
                                    size_t out_size, int32_t index, const std::string &syntax_name,
                                    JoinedCheck check = nullptr);

}  // namespace quelix
