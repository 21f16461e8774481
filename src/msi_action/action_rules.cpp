#include "msi_action/action_rules.h"

#include <array>
#include <charconv>

namespace graylark::msi {

std::u16string_view ChooseSwitch(std::u16string_view property) {
    if (property.empty() || property == u"/s") return u"/s";
    if (property == u"/p") return u"/p";
    return {};
}

// A process that ends by itself ends with the code that it chose; one that
// the system ends, after an unhandled exception (0xC0000005, an access
// violation) or a failed start of its image, ends with an NTSTATUS of error
// severity: both top bits set. The program's codes never have both, except
// 0xFFFFFFFF, which is its own -1, "DirectX not detected". Every other code,
// 0x80000000 and 0x800 included, is the program's and is relayed as read.
bool EndedAbnormally(std::uint32_t exitCode) {
    constexpr std::uint32_t kErrorSeverity = 0xC0000000;
    constexpr std::uint32_t kDirectXNotDetected = 0xFFFFFFFF;
    return (exitCode & kErrorSeverity) == kErrorSeverity && exitCode != kDirectXNotDetected;
}

namespace {

// The decimal digits of a number as std::to_chars writes them: without a
// locale, a minus sign before a negative one.
template <typename Number>
std::u16string DecimalText(Number value) {
    std::array<char, 12> text{};
    char* const end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::u16string(text.data(), end);
}

}  // namespace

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
