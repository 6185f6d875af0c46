// Crash-safe writing of outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelix {

// Writes bytes so that path holds either its old contents or all of the new
// ones, never a part: into an unnamed file of the target's folder (O_TMPFILE)
// linked into place, or where the file system has no unnamed files into a
// hidden temporary one renamed into place. The file is flushed to disk
// before it takes the name, the folder after. A temporary file is removed on
// any failure, and by the signal handlers of InstallCleanupHandlers.
void WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes);

// Writes bytes to standard output.
void WriteStandardOutput(const std::vector<uint8_t> &bytes);

// Remembers the process's file-creation mask; call once before threads start
// (the mask can only be read by setting it).
void InitFileMode();

// SIGINT, SIGTERM and SIGHUP remove the temporary files being written, then
// end the process as the signal does. SIGXFSZ and SIGPIPE are ignored, so that
// a file-size limit or a closed pipe fails the write of that file only.
// Call once before threads start.
void InstallCleanupHandlers();

}  // namespace quelix
