// Wraps one High-Throughput JPEG 2000 codestream (from an HTJ2K encoder) into
// a copy of the sample: htj2k_wrap SAMPLE.dcm CODESTREAM.j2c OUT.dcm
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pipeline_fixtures.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: htj2k_wrap SAMPLE.dcm CODESTREAM.j2c OUT.dcm\n");
        return 2;
    }
    try {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (bytes.empty()) throw std::runtime_error(std::string("cannot read ") + argv[2]);
        WriteJpeg2000File(argv[1], {bytes}, 1, "1.2.840.10008.1.2.4.201", argv[3]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "htj2k_wrap: %s\n", e.what());
        return 1;
    }
    return 0;
}
