// The program's string table: identifiers, the texts that the resources
// carry, and the reading of one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "string_ids.h"

namespace graylark {

using StringId = std::uint16_t;

// The text of id in the program's own string table, cut to capacity - 1
// units; the empty text when the entry is missing or empty. On Windows it is
// read from the module's resources, elsewhere from PortableStringText.
std::u16string LoadTableString(StringId id, std::size_t capacity);

// The texts of the table as the program ships them; empty for any other id.
std::u16string_view PortableStringText(StringId id);

// One entry of a string-table block: 16 entries, each a 16-bit length and
// that many UTF-16 units. Reads nothing outside block: an entry that lies at
// or past its end, or runs past it, gives what lies inside, or the empty text.
std::u16string ReadStringBlockEntry(std::span<std::uint16_t const> block, unsigned entryIndex,
                                    std::size_t capacity);

}  // namespace graylark
