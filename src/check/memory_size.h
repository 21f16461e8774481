// The display-memory text of the DirectX diagnostics, such as "256.0 MB",
// turned into a byte count.
#pragma once

#include <cstdint>
#include <string_view>

namespace graylark {

// Reads the decimal number at the start of the text (after white space) and
// scales it by the first of "mb", "gb", "kb" found anywhere in the text,
// compared without case; no unit means bytes. The count saturates: sizes of
// 4 GiB and more give 0xFFFFFFFF, negative sizes give 0. Never fails.
std::uint32_t ParseMemorySize(std::u16string_view text);

}  // namespace graylark
