// Fuzzes the reading of the display-memory text. The fuzz bytes are the text
// (UTF-16, little-endian); a few more texts are built from it. For every
// text the count must be what an independent reading of the rules gives
// (the number through the C library's strtod), and it must behave as a byte
// count: no wrap-around, no dependence on case, on the place of the unit or
// on anything but the text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/memory_size.h"
#include "fuzz_support.h"

namespace graylark::fuzz {
namespace {

constexpr std::uint32_t kMost = 0xFFFFFFFF;

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The white space that every platform counts as such; the program may count
// more, but only among the units above U+00FF.
bool IsLatinSpace(char16_t unit) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0xA0;
}

// The count by the rules, written apart from the program: the number at the
// start in the C library's own conversion, the first unit of "mb", "gb",
// "kb" in that order, the product rounded down and held in 0..0xFFFFFFFF.
std::uint32_t ReferenceCount(std::u16string_view text) {
    std::u16string const lowered = LowerAscii(text);
    std::size_t pos = 0;
    while (pos < lowered.size() && IsLatinSpace(lowered[pos])) ++pos;

    std::string number;
    if (pos < lowered.size() && (lowered[pos] == u'+' || lowered[pos] == u'-')) {
        number.push_back(static_cast<char>(lowered[pos++]));
    }
    bool digit = false;
    bool point = false;
    for (; pos < lowered.size(); ++pos) {
        if (IsDigit(lowered[pos])) {
            digit = true;
        } else if (lowered[pos] == u'.' && !point) {
            point = true;
        } else {
            break;
        }
        number.push_back(static_cast<char>(lowered[pos]));
    }
    double value = 0.0;
    if (digit) {
        if (pos < lowered.size() && (lowered[pos] == u'e' || lowered[pos] == u'd')) {
            std::string exponent = "e";
            std::size_t p = pos + 1;
            if (p < lowered.size() && (lowered[p] == u'+' || lowered[p] == u'-')) {
                exponent.push_back(static_cast<char>(lowered[p++]));
            }
            if (p < lowered.size() && IsDigit(lowered[p])) {
                for (; p < lowered.size() && IsDigit(lowered[p]); ++p) {
                    exponent.push_back(static_cast<char>(lowered[p]));
                }
                number += exponent;
            }
        }
        value = std::strtod(number.c_str(), nullptr);
    }

    double multiplier = 1.0;
    if (lowered.find(u"mb") != std::u16string::npos) {
        multiplier = 1048576.0;
    } else if (lowered.find(u"gb") != std::u16string::npos) {
        multiplier = 1073741824.0;
    } else if (lowered.find(u"kb") != std::u16string::npos) {
        multiplier = 1024.0;
    }
    double const bytes = std::floor(value * multiplier);
    if (!(bytes > 0.0)) return 0;
    if (bytes >= 4294967295.0) return kMost;
    return static_cast<std::uint32_t>(bytes);
}

std::uint32_t Parse(std::u16string_view text) { return ParseMemorySize(ExactText(text).View()); }

std::u16string Decimal(std::uint64_t value) { return Ascii(std::to_string(value)); }

// The reference itself, on counts that the program's rules state outright.
bool ReferenceAgreesWithTheRules() {
    struct Example {
        std::u16string_view text;
        std::uint32_t count;
    };
    for (Example const& e : {Example{u"256.0 MB", 268435456},
                             Example{u"1.5 GB", 1610612736},
                             Example{u"512 KB", 524288},
                             Example{u"63.9 MB", 67004006},
                             Example{u"0.1 kb", 102},
                             Example{u"3.999 KB", 4094},
                             Example{u".5 GB", 536870912},
                             Example{u"   128 MB", 134217728},
                             Example{u"128", 128},
                             Example{u"+8 MB", 8388608},
                             Example{u"1,024 MB", 1048576},
                             Example{u"1 GB (1024 MB)", 1048576},
                             Example{u"256 MiB", 256},
                             Example{u"n/a", 0},
                             Example{u"", 0},
                             Example{u"- 8 MB", 0},
                             Example{u"1e3 KB", 1024000},
                             Example{u"1.5d1 kb", 15360},
                             Example{u"2e MB", 2097152},
                             Example{u"2048 MB", 2147483648u},
                             Example{u"4096 MB", kMost},
                             Example{u"-5 MB", 0},
                             Example{u"1e999 kb", kMost}}) {
        if (ReferenceCount(e.text) != e.count) return false;
    }
    return true;
}

}  // namespace
}  // namespace graylark::fuzz

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace graylark::fuzz;
    static bool const referenceChecked = ReferenceAgreesWithTheRules();
    FUZZ_CHECK(referenceChecked);

    FuzzInput input(data, size);
    std::u16string const text = input.Rest();

    // The text is only read, and the same text always gives the same count.
    ExactText const exact(text);
    std::uint32_t const count = graylark::ParseMemorySize(exact.View());
    FUZZ_CHECK(exact.View() == text);
    FUZZ_CHECK(graylark::ParseMemorySize(exact.View()) == count);

    // The count agrees with the reference. A unit above U+00FF where white
    // space may stand is the platform's to classify: if it is not a space,
    // the text starts with no number and the count is 0; if it is, the count
    // is that of the text with a blank in its place.
    std::size_t lead = 0;
    bool platformSpace = false;
    while (lead < text.size() && (IsLatinSpace(text[lead]) || text[lead] > 0xFF)) {
        platformSpace = platformSpace || text[lead] > 0xFF;
        ++lead;
    }
    if (!platformSpace) {
        FUZZ_CHECK(count == ReferenceCount(text));
    } else {
        std::u16string blanked = text;
        for (std::size_t i = 0; i < lead; ++i) {
            if (blanked[i] > 0xFF) blanked[i] = u' ';
        }
        FUZZ_CHECK(count == 0 || count == ReferenceCount(blanked));
    }

    // A negative size, or a sign with no number, is 0 bytes.
    if (lead < text.size() && text[lead] == u'-') FUZZ_CHECK(count == 0);

    // Case does not matter, neither of the unit nor of an exponent marker.
    FUZZ_CHECK(Parse(UpperAscii(text)) == count);
    FUZZ_CHECK(Parse(LowerAscii(text)) == count);

    // The order of the units decides, not their place: once a unit is in
    // the text, another one after it changes nothing; "mb" wins over "gb".
    std::u16string const lowered = LowerAscii(text);
    bool const hasMb = lowered.find(u"mb") != std::u16string::npos;
    bool const hasUnit = hasMb || lowered.find(u"gb") != std::u16string::npos ||
                         lowered.find(u"kb") != std::u16string::npos;
    if (hasUnit) FUZZ_CHECK(Parse(text + u" kb") == count);
    if (hasMb) FUZZ_CHECK(Parse(text + u" GB") == count);

    // No wrap-around: a smaller leading number never gives more bytes.
    // Lower one digit of the whole part of the number in place.
    std::size_t digits = lead;
    if (digits < text.size() && text[digits] == u'+') ++digits;
    std::size_t const firstDigit = digits;
    while (digits < text.size() && IsDigit(text[digits])) ++digits;
    if (digits > firstDigit) {
        std::size_t const which =
            firstDigit + input.Integer<std::uint16_t>() % (digits - firstDigit);
        if (text[which] > u'0') {
            std::u16string smaller = text;
            smaller[which] = static_cast<char16_t>(u'0' + input.Byte() % (text[which] - u'0'));
            FUZZ_CHECK(Parse(smaller) <= count);
        }
    }
    // And two whole numbers N <= M before the same text: "N<text>" never
    // gives more than "M<text>", whatever the text makes of the digits.
    std::uint64_t n = 0;
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < 8 && i < size; ++i) n |= std::uint64_t{data[i]} << (8 * i);
    for (std::size_t i = 8; i < 16 && i < size; ++i) m |= std::uint64_t{data[i]} << (8 * (i - 8));
    if (n > m) std::swap(n, m);
    std::uint32_t const countN = Parse(Decimal(n) + text);
    std::uint32_t const countM = Parse(Decimal(m) + text);
    FUZZ_CHECK(countN <= countM);
    // With a unit of its own after the number, the scale is exact below
    // 4 GiB and the count saturates from there on.
    std::uint32_t const small = static_cast<std::uint32_t>(n & 0xFFF);
    FUZZ_CHECK(Parse(Decimal(small) + u" MB" + text) == small * 1048576u);
    FUZZ_CHECK(Parse(Decimal(n) + u" mb" + text) ==
               (n >= 4096 ? kMost : static_cast<std::uint32_t>(n) * 1048576u));
    return 0;
}
