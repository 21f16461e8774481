// The one record of facts that a run gathers, the check code that judges it,
// and the two rules that no probe applies: the DirectX gate and memory rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform_types.h"

namespace graylark {

// Capability flag: -1 unknown, 0 no, 1 yes.
using Tristate = std::int32_t;
inline constexpr Tristate TristateUnknown = -1;
inline constexpr Tristate TristateNo = 0;
inline constexpr Tristate TristateYes = 1;

// Bit mask of unmet requirements; 0 when every judged requirement is met.
using CheckCode = std::uint32_t;
inline constexpr CheckCode LowGraphicsMemory = 0x001;
inline constexpr CheckCode NoDirect3D = 0x002;
inline constexpr CheckCode NoHalDevice = 0x004;
inline constexpr CheckCode NoReferenceDevice = 0x008;
inline constexpr CheckCode NoSoftwareDevice = 0x010;
inline constexpr CheckCode DeviceCreateFailed = 0x020;
inline constexpr CheckCode VertexShaderBelow30 = 0x040;
inline constexpr CheckCode PixelShaderBelow30 = 0x080;
inline constexpr CheckCode NoPureDevice = 0x100;
inline constexpr CheckCode NoOcclusionQuery = 0x200;
inline constexpr CheckCode NoHardwareTnL = 0x400;
// Every bit above: a check code is a set of these and of nothing else. The
// installer's custom action relays only such a code (or -1) as a verdict.
inline constexpr CheckCode AllCheckBits =
    LowGraphicsMemory | NoDirect3D | NoHalDevice | NoReferenceDevice | NoSoftwareDevice |
    DeviceCreateFailed | VertexShaderBelow30 | PixelShaderBelow30 | NoPureDevice |
    NoOcclusionQuery | NoHardwareTnL;

// The run value when DirectX 9.0c or later was not found, or the run never
// reached the judgement. No check code is negative, so this is never one.
inline constexpr std::int32_t DirectXNotDetected = -1;
static_assert(static_cast<std::int32_t>(AllCheckBits) > 0, "no check code is negative");

inline constexpr std::uint32_t kMinimumMemoryBytes = 0x4000000;  // 64 MiB
inline constexpr std::uint32_t kVertexShader30 = 0xFFFE0300;     // D3DVS_VERSION(3, 0)
inline constexpr std::uint32_t kPixelShader30 = 0xFFFF0300;      // D3DPS_VERSION(3, 0)
inline constexpr std::uint32_t kUnknownVersion = 0xFFFFFFFF;

// A text that the record owns; absent until the diagnostics deliver one.
using OwnedText = std::optional<std::u16string>;

struct GraphicsSystemInfo {
    std::uint32_t directXMajor = 0;
    std::uint32_t directXMinor = 0;
    char16_t directXLetter = 0;
    std::uint32_t memoryBytes = 0xFFFFFFFF;
    OwnedText memoryText;
    OwnedText description;
    OwnedText driverVersion;
    OwnedText driverDate;
    std::uint32_t vertexShaderVersion = kUnknownVersion;
    std::uint32_t pixelShaderVersion = kUnknownVersion;
    Tristate pureDevice = TristateUnknown;
    Tristate occlusionQuery = TristateUnknown;
    Tristate hardwareTnL = TristateUnknown;

    GraphicsSystemInfo() = default;
    ~GraphicsSystemInfo();
    GraphicsSystemInfo(GraphicsSystemInfo const&) = delete;
    GraphicsSystemInfo& operator=(GraphicsSystemInfo const&) = delete;
    GraphicsSystemInfo(GraphicsSystemInfo&&) = delete;
    GraphicsSystemInfo& operator=(GraphicsSystemInfo&&) = delete;
};

// Stores a copy of text into field when the field is still absent and the
// text is not empty; a field is written at most once. True when stored.
bool StoreText(OwnedText& field, std::u16string_view text);

// True when the query succeeded and found DirectX 9.0c or later.
bool PassesDirectXGate(HRESULT queryResult, GraphicsSystemInfo const& info);

// LowGraphicsMemory when the display memory is below 64 MiB, else 0.
CheckCode MemoryCheckBits(GraphicsSystemInfo const& info);

}  // namespace graylark
