// The zygote: loads DCMTK's codecs and dictionary, then forks a decoder
// worker for each request of its channel (descriptor 3) and reports each
// worker's end, until the channel closes. A worker has its own channel as
// descriptor 3, enters the sandbox, then answers requests until that
// channel closes. Each request brings the memory it works in, as a memory
// file. Run by quelix-decoder, or in a child forked from the process that
// decodes (WorkerZygote::ForkHere).
#pragma once

namespace quelix {

// Never returns; the process ends when its channel does.
[[noreturn]] void RunZygote();

}  // namespace quelix
