// The library frame: the version query and the entry that only answers true.
#include <cstring>

#include "quelixman.h"
#include "texts.h"

extern "C" {

QX_API void QX_CALL GetVersionNo(char *buffer) {
    if (buffer == nullptr) return;
    char text[qx::kTextCapacity];
    const std::size_t length = qx::LoadText(qx::kTextVersion, text, sizeof text);
    // Exactly the text's bytes: the host terminates the buffer itself.
    std::memcpy(buffer, text, length);
}

QX_API QxBool QX_CALL CreateQuelixDatas(int32_t /*value*/) { return 1; }

}  // extern "C"
