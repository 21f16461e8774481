// What several of the native tests share: a failure code, and a UTF-16 text
// as bytes for gtest's messages (the tests' texts are ASCII).
#pragma once

#include <string>
#include <string_view>

#include "check/platform_types.h"

namespace graylark {

inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);  // E_FAIL

inline std::string Narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

}  // namespace graylark
