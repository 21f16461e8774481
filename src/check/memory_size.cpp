#include "memory_size.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace graylark {
namespace {

char16_t LowerAsciiLetter(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 0x20) : unit;
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// White space as the C runtime classifies it, without depending on a locale.
bool IsSpace(char16_t unit) {
    if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0xA0) return true;
    if (unit >= 0x2000 && unit <= 0x200A) return true;
    return unit == 0x1680 || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F ||
           unit == 0x3000;
}

// The decimal number at the start of text, as the nearest double; 0 when the
// text does not begin with one. Accepts a sign, digits with at most one ".",
// and an exponent marked by "e" or "d" (the text is already lower-cased).
double ReadLeadingNumber(std::u16string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos])) ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }

    std::size_t const start = pos;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; pos < text.size(); ++pos) {
        if (IsDigit(text[pos])) {
            sawDigit = true;
        } else if (text[pos] == u'.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) return 0.0;

    // An exponent without a digit is not part of the number.
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'd')) {
        std::size_t p = pos + 1;
        if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) ++p;
        if (p < text.size() && IsDigit(text[p])) {
            while (p < text.size() && IsDigit(text[p])) ++p;
            pos = p;
        }
    }

    // fast_float reads only char, with no "+" before the number and no "d"
    // marker: the span, all ASCII, goes over without its sign. Every digit is
    // kept, since a digit far out can still decide the rounding.
    std::string number(pos - start, '\0');
    for (std::size_t i = 0; i < number.size(); ++i) {
        char16_t const unit = text[start + i];
        number[i] = unit == u'd' ? 'e' : static_cast<char>(unit);
    }
    // Beyond the largest double this gives an infinity, below half the
    // smallest 0, and no error in either case.
    double value = 0.0;
    fast_float::from_chars(number.data(), number.data() + number.size(), value);
    return negative ? -value : value;
}

double UnitMultiplier(std::u16string_view lowered) {
    if (lowered.find(u"mb") != std::u16string_view::npos) return 1048576.0;
    if (lowered.find(u"gb") != std::u16string_view::npos) return 1073741824.0;
    if (lowered.find(u"kb") != std::u16string_view::npos) return 1024.0;
    return 1.0;
}

}  // namespace

std::uint32_t ParseMemorySize(std::u16string_view text) {
    std::u16string lowered(text);
    for (char16_t& unit : lowered) unit = LowerAsciiLetter(unit);

    double const bytes = std::floor(ReadLeadingNumber(lowered) * UnitMultiplier(lowered));
    if (!(bytes > 0.0)) return 0;
    if (bytes >= 4294967295.0) return 0xFFFFFFFF;
    return static_cast<std::uint32_t>(bytes);
}

}  // namespace graylark
