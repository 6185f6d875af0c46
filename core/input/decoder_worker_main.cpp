// quelix-decoder: the decoder worker. Started by the pool (decoder_workers.h)
// with its channel as descriptor 3; loads DCMTK's codecs and dictionary,
// enters the sandbox, then answers requests until the channel closes. Each
// request brings the memory it works in, as a memory file.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "decoder_requests.h"
#include "readers.h"
#include "sandbox.h"
#include "worker_protocol.h"

namespace quelix {
namespace {

// The next request and its memory file; false when the channel closed.
bool Receive(WorkRequest &request, int &fd) {
    RequestMessage message(request);
    if (recvmsg(kWorkerChannel, message.get(), 0) != ssize_t(sizeof request)) return false;
    fd = message.Descriptor();
    return fd >= 0;
}

// Misbehaviour for the tests of the limits and the filter.
void Misbehave(TestAction action, uint8_t *region) {
    switch (action) {
        case TestAction::kAnswer:
            region[0] = 42;
            break;
        case TestAction::kHang:
            for (;;) sleep(100);
        case TestAction::kSpin: {
            std::atomic<uint64_t> spins{0};
            for (;;) spins.fetch_add(1);
        }
        case TestAction::kAbort:
            std::abort();
        case TestAction::kAllocate: {
            // Until the address-space limit refuses a block.
            for (;;) {
                void *block = std::malloc(16 << 20);
                if (block == nullptr) break;
                std::memset(block, 1, 4096);
            }
            region[0] = 7;
            break;
        }
        case TestAction::kOpenFile:
            region[0] = open("/proc/self/status", O_RDONLY) >= 0 ? 1 : 2;
            break;
    }
}

}  // namespace
}  // namespace quelix

int main() {
    using namespace quelix;
    InitReaders();
    // The dictionary is read from its file on first use: now, before the
    // filter forbids opening it.
    if (!dcmDataDict.isDictionaryLoaded()) return 1;
    const int keep[] = {kWorkerChannel};
    char error[256] = {};
    if (!EnterSandbox({}, keep, error, sizeof error)) return kNoSandbox;
    const WorkReply ready{kReady};
    if (send(kWorkerChannel, &ready, sizeof ready, MSG_NOSIGNAL) != ssize_t(sizeof ready)) _exit(0);
    for (;;) {
        WorkRequest request{};
        int fd = -1;
        if (!Receive(request, fd)) _exit(0);
        void *region =
            mmap(nullptr, request.region_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (region == MAP_FAILED || request.input_offset + request.input_size > request.region_size)
            _exit(2);
        alarm(request.wall_seconds);
        if (request.kind == WorkKind::kTest)
            Misbehave(request.test, static_cast<uint8_t *>(region));
        else
            ServeRequest(request, static_cast<uint8_t *>(region));
        alarm(0);
        munmap(region, request.region_size);
        const WorkReply reply{1};
        if (send(kWorkerChannel, &reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply))
            _exit(0);
    }
}
