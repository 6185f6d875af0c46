// Loading of the library's texts from its string table.
#include "texts.h"

#include <cstring>

#include "quelixman_version.h"

#if defined(_WIN32)
#include <windows.h>
// The module the loader mapped this code into: the DLL's own resources.
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

namespace qx {

#if defined(_WIN32)

std::size_t LoadText(TextId id, char *buffer, std::size_t capacity) {
    // With no room even for the terminating zero, the buffer is left untouched.
    if (capacity == 0) return 0;
    const int length = LoadStringA(reinterpret_cast<HINSTANCE>(&__ImageBase), id, buffer,
                                   static_cast<int>(capacity));
    // Zero covers a missing string too; the caller still gets an empty, terminated buffer.
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(length);
}

#else

namespace {
struct TextEntry {
    uint32_t id;
    const char *text;
};
// The number is dropped here: `name` is already the enumerator that texts.h sets to it from the
// same list.
#define QX_TEXT(name, id, text) {name, text},
constexpr TextEntry kTexts[] = {
#include "strings.inc"
};
#undef QX_TEXT
}  // namespace

std::size_t LoadText(TextId id, char *buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    for (const TextEntry &entry : kTexts) {
        if (entry.id != id) continue;
        std::size_t length = std::strlen(entry.text);
        // Cuts a long text to leave room for the zero: with capacity 32, 40 characters become 31.
        if (length >= capacity) length = capacity - 1;
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return length;
    }
    // No entry has this id.
    buffer[0] = '\0';
    return 0;
}

#endif

}  // namespace qx
