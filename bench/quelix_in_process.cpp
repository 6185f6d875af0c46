// The quelix tool with DICOM parsing, DCMTK's codecs and OpenJPEG all in
// its own process, unsandboxed: the contender bench/sandbox_cost.sh times
// the tool with its decoder workers against.
#include "decoder_workers.h"
#include "run_quelix.h"

int main(int argc, char **argv) {
    quelix::DecodeInProcess(quelix::InProcess::kAll);
    return RunQuelix(argc, argv);
}
