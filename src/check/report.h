// The text of the verdict message.
#pragma once

#include <cstdint>
#include <string>

#include "graphics_system_info.h"
#include "string_table.h"

namespace graylark {

// Headline, then (when asked) the question whether to continue, then (with
// details) the facts of the record and, for a positive code, the code in
// hexadecimal. At most 1023 units; record texts are shown as they stand.
std::u16string ComposeReport(StringId headlineId, bool askToContinue, bool withDetails,
                             GraphicsSystemInfo const& info, std::int32_t code);

}  // namespace graylark
