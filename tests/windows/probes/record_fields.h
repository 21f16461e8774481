// The record's fields in two groups, one for each probe, so that a test can
// say in one comparison that a probe left the other's fields alone.
#pragma once

#include <tuple>

#include "check/graphics_system_info.h"

namespace graylark {

inline auto DiagnosticsFields(GraphicsSystemInfo const& info) {
    return std::tie(info.directXMajor, info.directXMinor, info.directXLetter, info.memoryBytes,
                    info.memoryText, info.description, info.driverVersion, info.driverDate);
}

inline auto Direct3DFields(GraphicsSystemInfo const& info) {
    return std::tie(info.vertexShaderVersion, info.pixelShaderVersion, info.pureDevice,
                    info.occlusionQuery, info.hardwareTnL);
}

}  // namespace graylark
