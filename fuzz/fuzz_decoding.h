// Where the tool fuzzers decode: the parser and DCMTK's codecs in the
// fuzzer's process, through the same ServeRequest a worker calls, so that
// the fuzzer sees what they cover (libFuzzer's -rss_limit_mb and -timeout
// bound them); JPEG 2000 frames in the forked child, in the sandbox and
// limits of a worker, since OpenJPEG aborts on some broken streams.
// QX_FUZZ_OPENJPEG=in-process runs OpenJPEG in the process too, for the
// coverage run (scripts/fuzz-coverage.sh), whose forked children write no
// profile: such a run takes one input per process, or libFuzzer's -fork,
// so that an abort inside OpenJPEG ends only its own input.
#pragma once

#include <cstdlib>
#include <string_view>

#include "decoder_workers.h"

inline void DecodeInFuzzer() {
    const char *openjpeg = std::getenv("QX_FUZZ_OPENJPEG");
    const bool all = openjpeg != nullptr && std::string_view(openjpeg) == "in-process";
    quelix::DecodeInProcess(all ? quelix::InProcess::kAll : quelix::InProcess::kExceptJpeg2000);
}
