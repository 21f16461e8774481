// One whole run: gather the facts, judge them, report, and give the exit code.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform_types.h"

namespace graylark {

// The run value: 0 when every requirement is met (or the user chose Yes in
// prompt mode), a non-zero check code for unmet requirements, -1 when DirectX
// 9.0c was not detected or the host window could not be created.
std::int32_t RunCheck(HINSTANCE instance, std::u16string_view commandLineTail);

}  // namespace graylark
