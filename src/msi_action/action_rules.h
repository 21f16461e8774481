// The rules of the Windows Installer custom action that need no Windows: the
// switch that the program runs with, which exit codes are verdicts, where the
// program's copy goes and whether CreateProcess can start it there, and the
// texts that the action writes into the package and its log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace graylark::msi {

// The switch from the text of GRAYLARK_SWITCH: "/s" when the text is empty,
// "/s" or "/p" when it is exactly one of them. Anything else is refused with
// an empty view: the action runs the program only as the package meant.
std::u16string_view ChooseSwitch(std::u16string_view property);

// True when the exit code is one that the program returns: 0, -1 (DirectX
// not detected) or a set of the check's bits. Any other code (a crash's
// 0xC0000005, a breakpoint's 0x80000003, a kill's) is no verdict.
bool IsVerdict(std::uint32_t exitCode);

// The name of the private folder: "graylark-" and the seed's eight
// hexadecimal digits, so always kPrivateFolderNameLength long.
std::u16string PrivateFolderName(std::uint32_t seed);
inline constexpr std::size_t kPrivateFolderNameLength = 17;

// The program's copy in the private folder.
std::u16string CopyPath(std::u16string_view folder);

// The longest application path that CreateProcess starts: MAX_PATH less the
// terminating null.
inline constexpr std::size_t kLongestApplicationPath = 259;

// The length of the copy's path in a private folder under tempFolder (which
// ends with its backslash), known before any folder is made.
std::size_t CopyPathLength(std::u16string_view tempFolder);

// True when CreateProcess can start the copy in a private folder there.
bool CopyPathFits(std::u16string_view tempFolder);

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
