// The string table, read from this module's own resources. The block is
// found, loaded and locked here; the walk to the entry is the portable one.
#include <windows.h>

#include <cstring>
#include <vector>

#include "check/string_table.h"

// The linker's symbol for the start of the module that this code is linked
// into: its instance handle, without asking the loader.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace graylark {
namespace {

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

}  // namespace

std::u16string LoadTableString(StringId id, std::size_t capacity) {
    HINSTANCE const instance = ThisModule();
    // Identifier id is entry id & 15 of the block named (id >> 4) + 1.
    HRSRC const found = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
    if (found == nullptr) return {};
    HGLOBAL const loaded = LoadResource(instance, found);
    if (loaded == nullptr) return {};
    void const* const data = LockResource(loaded);
    if (data == nullptr) return {};
    DWORD const bytes = SizeofResource(instance, found);

    // The block as whole 16-bit units; an odd last byte belongs to no unit.
    // Copied, so that no unit is read from an unaligned address.
    std::vector<std::uint16_t> block(bytes / sizeof(std::uint16_t));
    if (!block.empty()) std::memcpy(block.data(), data, block.size() * sizeof(std::uint16_t));
    return ReadStringBlockEntry(block, id & 15u, capacity);
}

}  // namespace graylark
