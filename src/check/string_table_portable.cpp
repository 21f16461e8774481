// Where there is no Windows, the table is the program's own list of texts.
#include "string_table.h"
#include "text.h"

namespace graylark {

std::u16string LoadTableString(StringId id, std::size_t capacity) {
    return std::u16string(CutToCapacity(PortableStringText(id), capacity));
}

}  // namespace graylark
