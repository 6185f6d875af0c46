// Access to the library's string table by id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Ids of the texts, named in resources/strings.inc beside their texts.
enum TextId : uint32_t {
#define QX_TEXT(name, id, text) name = id,
#include "strings.inc"
#undef QX_TEXT
};

// Longest text in the table plus its terminating zero, with room to spare.
inline constexpr std::size_t kTextCapacity = 32;

// Copies text `id` with a terminating zero into `buffer` (at least
// kTextCapacity bytes) and returns its length; 0 when the id is unknown. On
// Windows the text is loaded from the DLL's string-table resource, elsewhere
// from the copy of the same table compiled into the library.
std::size_t LoadText(TextId id, char *buffer, std::size_t capacity);

}  // namespace qx
