// A module that carries a damaged string block and the program's own string
// loader, which reads this module's resources. The test loads it and asks.
#include <windows.h>

#include <cstddef>
#include <string>

#include "check/string_table.h"

// Copies LoadTableString(id, capacity) into out (room units, terminated when
// there is room) and returns its length.
extern "C" __declspec(dllexport) int LoadDamagedString(unsigned id, unsigned capacity,
                                                       char16_t* out, int room) {
    std::u16string const text =
        graylark::LoadTableString(static_cast<graylark::StringId>(id), capacity);
    int const length = static_cast<int>(text.size());
    if (room > 0) {
        int const copied = length < room ? length : room - 1;
        text.copy(out, static_cast<std::size_t>(copied));
        out[copied] = u'\0';
    }
    return length;
}
