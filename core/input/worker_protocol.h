// What the process, its zygote and its decoder workers say to each other
// over their channels (sockets of datagrams). To the zygote: a request to
// fork a worker, with the worker's channel; from it: the worker's pid (and
// pidfd), and each worker's end. To a worker: a request, with the
// descriptor of the memory it works in, and the reply once that memory
// holds the result.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#include "dcmtk_frame.h"

namespace quelix {

enum class WorkKind : uint32_t {
    kJpeg2000 = 1,    // the JPEG 2000 decoder's report and samples, then the codestream
    kDcmtkFrame = 2,  // a DcmtkReport, the decoded frame, then the compressed one
    kTest = 3,        // misbehaviour on request (TestAction), for the tests of the limits
    kParseDicom = 4,  // a ParseReport, the record, the area, then the file (dicom_parse.h)
};

enum class TestAction : uint32_t {
    kAnswer,
    kHang,
    kSpin,
    kAbort,
    kAllocate,
    kOpenFile,
    kCountDescriptors,  // the first byte of the memory: how many descriptors it holds
    kSignalParent,      // SIGTERM to its parent (the zygote)
};

struct WorkRequest {
    WorkKind kind;
    uint32_t wall_seconds;  // the worker ends itself (SIGALRM) after this many seconds
    uint64_t region_size;   // bytes of the memory sent with the request
    uint64_t input_offset, input_size;
    uint64_t output_offset, output_size;
    uint64_t area_offset, area_size;  // kParseDicom: where pixel data may be written
    int32_t width, height;            // JPEG 2000: the frame the file announces
    int32_t components;               // JPEG 2000: 1, or 3 for colour
    DcmtkFrameAttributes dcmtk;
    TestAction test;
};

struct WorkReply {
    uint32_t done;  // 1: the memory holds the result; kReady: the worker is in its sandbox
};

// The worker's first message, once it is ready for requests: its limits
// are set from what it has mapped then.
constexpr uint32_t kReady = 2;

// To the zygote: fork a worker whose channel comes with this message.
struct ForkRequest {
    uint32_t fork = 1;
};

// From the zygote, in the order of the requests (kForked) or as workers
// end (kEnded).
enum class ZygoteNews : uint32_t { kForked = 1, kEnded = 2 };
struct ZygoteReply {
    ZygoteNews news;
    int32_t pid;     // kForked: -1 when the fork failed
    int32_t status;  // kForked: the fork's errno; kEnded: the wait status
};

// At the start of a kDcmtkFrame region.
struct DcmtkReport {
    uint32_t decoded;  // 1 when the frame was decoded
    char error[252];   // the toolkit's error otherwise
};

// The worker executable's file name, looked for beside the executable or
// shared object that holds the core.
constexpr const char kWorkerName[] = "quelix-decoder";

// The descriptor the channel has in the zygote and in each worker.
constexpr int kWorkerChannel = 3;

// A message as one datagram with a descriptor beside it (SCM_RIGHTS): what
// sendmsg sends and recvmsg fills.
template <class Payload>
class Message {
  public:
    explicit Message(Payload &payload) : part_{&payload, sizeof payload} {
        message_.msg_iov = &part_;
        message_.msg_iovlen = 1;
        message_.msg_control = control_;
        message_.msg_controllen = sizeof control_;
    }
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;

    msghdr *get() { return &message_; }
    void SetDescriptor(int fd) {
        cmsghdr *header = CMSG_FIRSTHDR(&message_);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    // Sends the payload alone.
    void SetNoDescriptor() {
        message_.msg_control = nullptr;
        message_.msg_controllen = 0;
    }
    // The descriptor received, or -1.
    int Descriptor() {
        const cmsghdr *header = CMSG_FIRSTHDR(&message_);
        if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        return fd;
    }

  private:
    iovec part_;
    alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
    msghdr message_{};
};

using RequestMessage = Message<WorkRequest>;

}  // namespace quelix
