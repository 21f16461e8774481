// Fuzzes the reading of the display-memory text. The fuzz bytes are the text
// (UTF-16, little-endian); a few more texts are built from it. For every
// text the count must be what an independent reading of the rules gives
// (the grammar of the number as a POSIX regular expression, its value from
// the C library's strtod), and it must behave as a byte count: no
// wrap-around, no dependence on case, on the place of the unit or on
// anything but the text.
#include <locale.h>
#include <regex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/memory_size.h"
#include "fuzz_support.h"
#include "memory_size_examples.h"

namespace graylark::fuzz {
namespace {

constexpr std::uint32_t kMost = 0xFFFFFFFF;

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The white space that every platform counts as such; the program may count
// more, but only among the units above U+00FF.
bool IsLatinSpace(char16_t unit) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0xA0;
}

// How many units at the start may be white space: the Latin white space,
// and any unit above U+00FF, which is the platform's to classify.
std::size_t LeadLength(std::u16string_view text) {
    std::size_t lead = 0;
    while (lead < text.size() && (IsLatinSpace(text[lead]) || text[lead] > 0xFF)) ++lead;
    return lead;
}

// The text with each unit above U+00FF in its lead taken as white space.
std::u16string WithPlatformLeadBlanked(std::u16string_view text) {
    std::u16string blanked(text);
    for (std::size_t i = 0; i < LeadLength(text); ++i) {
        if (blanked[i] > 0xFF) blanked[i] = u' ';
    }
    return blanked;
}

// The number of the rules, written down once as an extended regular
// expression over the lower-cased text: white space, then an optional sign,
// digits with at most one point and at least one digit, then an optional
// exponent marked by "e" or "d" that has at least one digit. POSIX matching
// takes the longest match, so group 1 is the longest start of the text
// (after the white space) that the grammar allows.
constexpr char kNumberGrammar[] =
    "^[\t\n\v\f\r ]*([+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([ed][+-]?[0-9]+)?)";

class NumberGrammar {
public:
    NumberGrammar() { FUZZ_CHECK(regcomp(&compiled_, kNumberGrammar, REG_EXTENDED) == 0); }
    ~NumberGrammar() { regfree(&compiled_); }
    NumberGrammar(NumberGrammar const&) = delete;
    NumberGrammar& operator=(NumberGrammar const&) = delete;

    // The number at the start of text, without the white space before it;
    // empty when the text does not start with one.
    std::string_view LeadingNumber(std::string const& text) const {
        regmatch_t match[2];
        if (regexec(&compiled_, text.c_str(), 2, match, 0) != 0) return {};
        return std::string_view(text).substr(
            static_cast<std::size_t>(match[1].rm_so),
            static_cast<std::size_t>(match[1].rm_eo - match[1].rm_so));
    }

private:
    regex_t compiled_{};
};

// The lower-cased text in one byte a unit, for the C library: the ASCII
// units stay, the white space outside ASCII (U+00A0) becomes a blank, and
// every other unit, NUL among them, becomes '#', for which the grammar has
// no place. All of it is ASCII, so that no locale can change its reading.
std::string AsciiForTheGrammar(std::u16string_view lowered) {
    std::string ascii;
    for (char16_t const unit : lowered) {
        if (unit == 0xA0) {
            ascii.push_back(' ');
        } else if (unit > 0 && unit < 0x80) {
            ascii.push_back(static_cast<char>(unit));
        } else {
            ascii.push_back('#');
        }
    }
    return ascii;
}

// The value of a number that the grammar matched, by the C library's strtod
// in the "C" locale, whatever locale the process has; a "d" marker is
// spelled "e", the one that strtod knows.
double ValueOf(std::string_view number) {
    static locale_t const cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    FUZZ_CHECK(cLocale != nullptr);
    std::string spelled(number);
    std::replace(spelled.begin(), spelled.end(), 'd', 'e');
    char* end = nullptr;
    double const value = strtod_l(spelled.c_str(), &end, cLocale);
    // Two readings of the grammar, the expression and strtod's own, agree
    // on where the number ends.
    FUZZ_CHECK(end == spelled.c_str() + spelled.size());
    return value;
}

// The count by the rules, written apart from the program: the number at the
// start by the grammar above, the first unit of "mb", "gb", "kb" in that
// order anywhere in the lower-cased text, the product rounded down and held
// in 0..0xFFFFFFFF.
std::uint32_t ReferenceCount(std::u16string_view text) {
    static NumberGrammar const grammar;
    std::u16string const lowered = LowerAscii(text);
    std::string const ascii = AsciiForTheGrammar(lowered);
    std::string_view const number = grammar.LeadingNumber(ascii);
    double const value = number.empty() ? 0.0 : ValueOf(number);

    struct Unit {
        std::u16string_view name;
        double bytes;
    };
    double multiplier = 1.0;
    for (Unit const& unit :
         {Unit{u"mb", 1048576.0}, Unit{u"gb", 1073741824.0}, Unit{u"kb", 1024.0}}) {
        if (lowered.find(unit.name) != std::u16string::npos) {
            multiplier = unit.bytes;
            break;
        }
    }
    double const bytes = std::floor(value * multiplier);
    if (bytes >= 4294967295.0) return kMost;
    if (bytes >= 1.0) return static_cast<std::uint32_t>(bytes);
    return 0;
}

std::uint32_t Parse(std::u16string_view text) { return ParseMemorySize(ExactText(text).View()); }

std::u16string Decimal(std::uint64_t value) { return Ascii(std::to_string(value)); }

// The reference itself, on the counts of the examples that the native tests
// check the program against. An example that leads with a unit above U+00FF
// states that the unit is white space.
bool ReferenceAgreesWithEveryExample() {
    bool agrees = true;
    for (memory_size_examples::Example const& e : memory_size_examples::All()) {
        std::uint32_t const count = ReferenceCount(WithPlatformLeadBlanked(e.text));
        if (count != e.bytes) {
            std::u16string const start = e.text.substr(0, 60);
            std::fprintf(stderr, "the reference gives %lu, not %lu, for the %zu units \"%s\"\n",
                         static_cast<unsigned long>(count), static_cast<unsigned long>(e.bytes),
                         e.text.size(), std::string(start.begin(), start.end()).c_str());
            agrees = false;
        }
    }
    return agrees;
}

}  // namespace
}  // namespace graylark::fuzz

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace graylark::fuzz;
    static bool const referenceChecked = ReferenceAgreesWithEveryExample();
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
    std::size_t const lead = LeadLength(text);
    std::u16string const blanked = WithPlatformLeadBlanked(text);
    if (blanked == text) {
        FUZZ_CHECK(count == ReferenceCount(text));
    } else {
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
