#include "graphics_system_info.h"

namespace graylark {

GraphicsSystemInfo::~GraphicsSystemInfo() {
    for (OwnedText* text : {&memoryText, &description, &driverVersion, &driverDate}) text->reset();
}

bool StoreText(OwnedText& field, std::u16string_view text) {
    if (field.has_value() || text.empty()) return false;
    field.emplace(text);
    return true;
}

bool PassesDirectXGate(HRESULT queryResult, GraphicsSystemInfo const& info) {
    if (queryResult < 0) return false;
    if (info.directXMajor > 9) return true;
    return info.directXMajor == 9 && info.directXLetter >= u'c';
}

CheckCode MemoryCheckBits(GraphicsSystemInfo const& info) {
    return info.memoryBytes < kMinimumMemoryBytes ? LowGraphicsMemory : 0;
}

}  // namespace graylark
