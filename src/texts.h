// Access to the library's string table by id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Ids of the texts in resources/strings.inc.
enum TextId : uint32_t {
    kTextWidthLabel = 65328,
    kTextEwWidthLabel = 65329,
    kTextPositiveLevel = 65330,
    kTextNegativeLevel = 65331,
    kTextVersion = 65332,
    kTextNlLabel = 65359,
};

// Longest text in the table plus its terminating zero, with room to spare.
inline constexpr std::size_t kTextCapacity = 32;

// Copies text `id` with a terminating zero into `buffer` (at least
// kTextCapacity bytes) and returns its length; 0 when the id is unknown. On
// Windows the text is loaded from the DLL's string-table resource, elsewhere
// from the copy of the same table compiled into the library.
std::size_t LoadText(TextId id, char *buffer, std::size_t capacity);

}  // namespace qx
