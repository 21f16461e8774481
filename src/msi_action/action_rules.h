// The rules of the Windows Installer custom action that need no Windows: the
// switch that the program runs with, how its exit code is judged, and the
// texts that the action writes into the package and its log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace graylark::msi {

// The switch from the text of GRAYLARK_SWITCH: "/s" when the text is empty,
// "/s" or "/p" when it is exactly one of them. Anything else is refused with
// an empty view: the action runs the program only as the package meant.
std::u16string_view ChooseSwitch(std::u16string_view property);

// True when an exit code tells that the program did not end by itself.
bool EndedAbnormally(std::uint32_t exitCode);

// A code as an unsigned decimal: "5" for ERROR_ACCESS_DENIED.
std::u16string UnsignedDecimal(std::uint32_t code);

// The exit code as a signed 32-bit decimal: "0", "192", "-1", "-2147483648".
std::u16string SignedDecimal(std::uint32_t exitCode);

// The exit code as eight upper-case hexadecimal digits after "0x".
std::u16string Hexadecimal(std::uint32_t exitCode);

// The command line of the run: the full path in double quotes, a blank, the
// switch. A path holds no double quote, so none needs escaping.
std::u16string CommandLine(std::u16string_view path, std::u16string_view programSwitch);

}  // namespace graylark::msi
