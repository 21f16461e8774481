#include "string_table.h"

#include <algorithm>

namespace graylark {

std::u16string_view PortableStringText(StringId id) {
    switch (id) {
        case IDS_MATCH:
            return u"The Graphics System matches Norvane requirements.\n\n"
                   u"Please ensure that the latest driver for your video card is installed.";
        case IDS_CAPTION: return u"Norvane Graphics System Diagnostic Tool";
        case IDS_NO_DIRECTX: return u"Cannot detect DirectX.";
        case IDS_CONTINUE: return u"Do you want to continue?";
        case IDS_MISMATCH: return u"The Graphics System does not match Norvane requirements.";
        case IDS_NOT_AVAILABLE: return u"Not available";
        default: return {};
    }
}

std::u16string ReadStringBlockEntry(std::span<std::uint16_t const> block, unsigned entryIndex,
                                    std::size_t capacity) {
    std::size_t pos = 0;
    for (unsigned skipped = 0; skipped < entryIndex; ++skipped) {
        if (pos >= block.size()) return {};
        pos += 1 + std::size_t{block[pos]};
    }
    if (pos >= block.size()) return {};
    std::size_t const length = block[pos];
    std::size_t const inside = std::min(length, block.size() - pos - 1);
    std::size_t const count = std::min(inside, capacity == 0 ? 0 : capacity - 1);
    std::u16string text(count, u'\0');
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(pos + 1), count, text.begin());
    return text;
}

}  // namespace graylark
