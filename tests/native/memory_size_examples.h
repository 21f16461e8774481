// The display-memory texts of the DirectX diagnostics, each with the byte
// count that it must give. One table for two users: the native tests run the
// program's reading on every row, and the memory-size fuzzer checks at its
// start that its own reference gives every row's count too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graylark::memory_size_examples {

struct Example {
    std::u16string text;
    std::uint32_t bytes;
};

// clang-format off
inline std::vector<Example> Units() {
    return {
        {u"256.0 MB", 268435456},
        {u"1.5 GB", 1610612736},
        {u"512 KB", 524288},
        {u"64 MB", 67108864},
        {u"63.9 MB", 67004006},
        {u"0.1 kb", 102},
        {u"3.999 KB", 4094},
        {u".5 GB", 536870912},
        {u"256MB", 268435456},
        {u"128", 128},
        {u"2048 MB", 2147483648u},
        {u"1 GB (1024 MB)", 1048576},  // "mb" is looked for before "gb"
        {u"256 MiB", 256},             // none of the three units
        {u"mb: 3", 0},                 // the number must come first
        {u"4 gB", 4294967295u},
    };
}

inline std::vector<Example> Numbers() {
    return {
        {u"   128 MB", 134217728},
        {u"\t\r\n\v\f128 MB", 134217728},
        {u"\u00A0128 MB", 134217728},
        {u"\u3000128 MB", 134217728},
        {u"+8 MB", 8388608},
        {u"1,024 MB", 1048576},
        {u"1..5 MB", 1048576},
        {u"1e3 KB", 1024000},
        {u"1.5d1 kb", 15360},
        {u"1.5E1 KB", 15360},
        {u"2e MB", 2097152},
        {u"2e+ MB", 2097152},
        {u"25e-1 MB", 2621440},
        {u"0000000000000000000000000000001 MB", 1048576},
        {u"0.0000000000000000000000000000001 MB", 0},
        {u"0x40 MB", 0},
        {u"n/a", 0},
        {u"Unknown", 0},
        {u"", 0},
        {u"- 8 MB", 0},
        {u"+", 0},
        {u".", 0},
        {u"inf MB", 0},
        {u"nan", 0},
    };
}

// Sizes that do not fit 32 bits saturate instead of wrapping: today's cards
// with 4 GiB and more still pass the 64 MiB rule.
inline std::vector<Example> Saturation() {
    return {
        {u"4096 MB", 4294967295u},
        {u"8192 MB", 4294967295u},
        {u"12288 MB", 4294967295u},
        {u"16 GB", 4294967295u},
        {u"4095.999 MB", 4294966247u},
        {u"4294967294.9", 4294967294u},
        {u"4294967295", 4294967295u},
        {u"4294967296", 4294967295u},
        {u"1e308 GB", 4294967295u},
        {u"1e400 MB", 4294967295u},
        {u"1e99999999999999999999 MB", 4294967295u},
        {u"-8 MB", 0},
        {u"-1e400 MB", 0},
        {u"-0.5", 0},
        {u"1e-400 MB", 0},
    };
}
// clang-format on

// Texts longer than any buffer that a reading might cut them to.
inline std::vector<Example> LongTexts() {
    return {
        // The unit lies past the 254th unit of the text.
        {u"128 " + std::u16string(300, u'x') + u" MB", 134217728},
        {std::u16string(400, u' ') + u"3 KB", 3072},
        {std::u16string(300, u'9') + u" KB", 4294967295u},
    };
}

// The number is the double nearest to every digit of it, ties to the even
// one, here at the 64 MiB line and at the saturation. A digit far out still
// decides: rounding the digits before converting them, or converting them in
// floating point, lands on the wrong side.
inline std::vector<Example> Rounding() {
    // 64 - 2^-48 and 4294967295 - 2^-22: halfway between two doubles.
    std::u16string const belowSixtyFour = u"63.999999999999996447286321199499070644378662109375";
    std::u16string const belowMost = u"4294967294.9999997615814208984375";
    std::u16string const lessByFarDigits(900, u'9');
    std::u16string const moreByFarDigits = std::u16string(900, u'0') + u"1";
    auto lessInTheLastDigit = [](std::u16string text) {
        text.back() = static_cast<char16_t>(text.back() - 1);
        return text;
    };
    return {
        {belowSixtyFour + u" MB", 67108864},
        {belowSixtyFour + moreByFarDigits + u" MB", 67108864},
        {lessInTheLastDigit(belowSixtyFour) + lessByFarDigits + u" MB", 67108863},
        {lessInTheLastDigit(belowSixtyFour) + u"9e0 MB", 67108863},
        {belowMost, 4294967295u},
        {lessInTheLastDigit(belowMost) + lessByFarDigits, 4294967294u},
        {u"0." + std::u16string(1000, u'0') + u"42949672949999997615814208984374" +
             lessByFarDigits + u"d1010",
         4294967294u},
        {std::u16string(1000, u'0') + u"64 MB", 67108864},
    };
}

inline std::vector<Example> All() {
    std::vector<Example> all;
    for (auto const& group : {Units(), Numbers(), Saturation(), LongTexts(), Rounding()}) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

}  // namespace graylark::memory_size_examples
