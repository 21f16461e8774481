#include "memory_size.h"

#include <charconv>
#include <cmath>
#include <limits>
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

    // Significant digits, without leading zeros, and the power of ten that
    // belongs to the last of them.
    std::string digits;
    std::int64_t exponent = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; pos < text.size(); ++pos) {
        char16_t const unit = text[pos];
        if (IsDigit(unit)) {
            sawDigit = true;
            if (sawPoint) --exponent;
            if (digits.empty() && unit == u'0') continue;
            digits.push_back(static_cast<char>(unit));
        } else if (unit == u'.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) return 0.0;

    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'd')) {
        std::size_t p = pos + 1;
        bool negativeExponent = false;
        if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) {
            negativeExponent = text[p] == u'-';
            ++p;
        }
        if (p < text.size() && IsDigit(text[p])) {
            std::int64_t written = 0;
            for (; p < text.size() && IsDigit(text[p]); ++p) {
                if (written < 1'000'000'000) written = written * 10 + (text[p] - u'0');
            }
            exponent += negativeExponent ? -written : written;
        }
    }

    if (digits.empty()) return negative ? -0.0 : 0.0;
    // The number is 0.DIGITS times ten to the power of magnitude.
    std::int64_t const magnitude = exponent + static_cast<std::int64_t>(digits.size());
    double value;
    if (magnitude > 400) {
        value = std::numeric_limits<double>::infinity();
    } else if (magnitude < -400) {
        value = 0.0;
    } else {
        std::string const scientific = "0." + digits + "e" + std::to_string(magnitude);
        auto const [end, error] =
            std::from_chars(scientific.data(), scientific.data() + scientific.size(), value);
        (void)end;
        if (error == std::errc::result_out_of_range) {
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    }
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
