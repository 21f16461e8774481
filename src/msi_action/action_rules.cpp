#include "msi_action/action_rules.h"

#include <array>
#include <charconv>

#include "check/graphics_system_info.h"

namespace graylark::msi {
namespace {

constexpr std::u16string_view kCopyName = u"graylark.exe";

// The decimal digits of a number as std::to_chars writes them: without a
// locale, a minus sign before a negative one.
template <typename Number>
std::u16string DecimalText(Number value) {
    std::array<char, 12> text{};
    char* const end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::u16string(text.data(), end);
}

}  // namespace

std::u16string_view ChooseSwitch(std::u16string_view property) {
    if (property.empty() || property == u"/s") return u"/s";
    if (property == u"/p") return u"/p";
    return {};
}

// The bits come from the program's own definitions: a bit that the program
// gains is relayed without a change here.
bool IsVerdict(std::uint32_t exitCode) {
    return exitCode == static_cast<std::uint32_t>(DirectXNotDetected) ||
           (exitCode & ~AllCheckBits) == 0;
}

std::u16string PrivateFolderName(std::uint32_t seed) {
    return u"graylark-" + Hexadecimal(seed).substr(2);
}

std::u16string CopyPath(std::u16string_view folder) {
    std::u16string path(folder);
    path += u'\\';
    path += kCopyName;
    return path;
}

std::size_t CopyPathLength(std::u16string_view tempFolder) {
    return tempFolder.size() + kPrivateFolderNameLength + 1 + kCopyName.size();
}

bool CopyPathFits(std::u16string_view tempFolder) {
    return CopyPathLength(tempFolder) <= kLongestApplicationPath;
}

std::u16string UnsignedDecimal(std::uint32_t code) { return DecimalText(code); }

// The conversion to int32 keeps the bits: 0xFFFFFFFF is -1, 0x80000000 is
// -2147483648.
std::u16string SignedDecimal(std::uint32_t exitCode) {
    return DecimalText(static_cast<std::int32_t>(exitCode));
}

std::u16string Hexadecimal(std::uint32_t exitCode) {
    std::u16string text = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += u"0123456789ABCDEF"[(exitCode >> shift) & 0xF];
    }
    return text;
}

std::u16string CommandLine(std::u16string_view path, std::u16string_view programSwitch) {
    std::u16string line;
    line.reserve(path.size() + programSwitch.size() + 3);
    line += u'"';
    line += path;
    line += u"\" ";
    line += programSwitch;
    return line;
}

}  // namespace graylark::msi
