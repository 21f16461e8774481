#include "memory_size.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// An unsigned integer of up to 4096 bits, in 32-bit limbs, the least
// significant first. The conversion below needs at most 120 limbs.
class BigNatural {
public:
    explicit BigNatural(std::uint32_t value) {
        limbs_[0] = value;
        size_ = value != 0 ? 1 : 0;
    }

    // this = this * factor + addend
    void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::size_t i = 0; i < size_; ++i) {
            carry += static_cast<std::uint64_t>(limbs_[i]) * factor;
            limbs_[i] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
    }

    void ShiftLeft(std::size_t bits) {
        if (size_ == 0) return;
        std::size_t const whole = bits / 32;
        unsigned const part = bits % 32;
        std::size_t const oldSize = size_;
        size_ += whole + 1;
        limbs_[size_ - 1] = 0;
        for (std::size_t i = oldSize; i-- > 0;) {
            std::uint64_t const moved = static_cast<std::uint64_t>(limbs_[i]) << part;
            limbs_[i + whole + 1] |= static_cast<std::uint32_t>(moved >> 32);
            limbs_[i + whole] = static_cast<std::uint32_t>(moved);
        }
        for (std::size_t i = 0; i < whole; ++i) limbs_[i] = 0;
        Trim();
    }

    void ShiftRightOne() {
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint32_t const high = i + 1 < size_ ? limbs_[i + 1] << 31 : 0;
            limbs_[i] = (limbs_[i] >> 1) | high;
        }
        Trim();
    }

    // this = this - other; other must not be larger.
    void Subtract(BigNatural const& other) {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            std::uint64_t const taken = (i < other.size_ ? other.limbs_[i] : 0) + borrow;
            borrow = limbs_[i] < taken ? 1 : 0;
            limbs_[i] = static_cast<std::uint32_t>(limbs_[i] - taken);
        }
        Trim();
    }

    // Negative, zero or positive as this is below, equal to or above other.
    int Compare(BigNatural const& other) const {
        if (size_ != other.size_) return size_ < other.size_ ? -1 : 1;
        for (std::size_t i = size_; i-- > 0;) {
            if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    std::int64_t BitLength() const {
        if (size_ == 0) return 0;
        return static_cast<std::int64_t>(32 * (size_ - 1)) + std::bit_width(limbs_[size_ - 1]);
    }

private:
    void Trim() {
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    std::array<std::uint32_t, 128> limbs_{};
    std::size_t size_ = 0;  // limbs in use; the highest of them is not zero
};

// Enough significant digits to place any decimal number exactly between two
// neighbouring doubles: a double, or a point halfway between two, has at
// most 768 of them. Digits beyond these only tell whether the number lies
// above the digits kept.
constexpr std::size_t kKeptDigits = 800;

// A decimal number without its sign: 0.DIGITS times ten to the power of
// magnitude, where DIGITS are the kept digits, the first of them not zero,
// followed by a non-zero digit when more is set.
struct Decimal {
    std::array<std::uint8_t, kKeptDigits> digits;
    std::size_t count = 0;
    bool more = false;
    std::int64_t magnitude = 0;
};

// The double nearest to number, ties to the even one; an infinity when it
// lies beyond the largest double, 0 when below half the smallest.
double NearestDouble(Decimal const& number) {
    if (number.count == 0) return 0.0;
    // At least 1e309, beyond the largest double; below 1e-325, less than half
    // the smallest.
    if (number.magnitude > 309) return std::numeric_limits<double>::infinity();
    if (number.magnitude < -324) return 0.0;

    // The kept digits as numerator over denominator, both whole numbers.
    BigNatural numerator(0);
    for (std::size_t i = 0; i < number.count; ++i) numerator.MultiplyAdd(10, number.digits[i]);
    BigNatural denominator(1);
    std::int64_t const powerOfTen = number.magnitude - static_cast<std::int64_t>(number.count);
    for (std::int64_t i = 0; i < powerOfTen; ++i) numerator.MultiplyAdd(10, 0);
    for (std::int64_t i = 0; i > powerOfTen; --i) denominator.MultiplyAdd(10, 0);

    // The binary exponent that leaves 53 bits before the point, or the
    // smallest one of the subnormals: numerator / denominator is then below
    // 2 to the power 54, and below 2 to the power 53 after the correction.
    constexpr std::int64_t kSmallestExponent = -1074;
    constexpr std::int64_t kLargestExponent = 971;
    std::int64_t exponent = numerator.BitLength() - denominator.BitLength() - 53;
    if (exponent < kSmallestExponent) exponent = kSmallestExponent;
    if (exponent >= 0) {
        denominator.ShiftLeft(static_cast<std::size_t>(exponent));
    } else {
        numerator.ShiftLeft(static_cast<std::size_t>(-exponent));
    }
    BigNatural shifted = denominator;
    shifted.ShiftLeft(52);
    BigNatural limit = shifted;
    limit.ShiftLeft(1);
    if (numerator.Compare(limit) >= 0) {
        ++exponent;
        denominator.ShiftLeft(1);
        shifted = limit;
    }
    if (exponent > kLargestExponent) return std::numeric_limits<double>::infinity();

    // The 53 bits by long division; the remainder decides the rounding.
    std::uint64_t mantissa = 0;
    for (int bit = 52; bit >= 0; --bit) {
        if (numerator.Compare(shifted) >= 0) {
            numerator.Subtract(shifted);
            mantissa |= std::uint64_t{1} << bit;
        }
        shifted.ShiftRightOne();
    }
    numerator.ShiftLeft(1);  // twice the remainder, against the denominator
    int const half = numerator.Compare(denominator);
    if (half > 0 || (half == 0 && (number.more || (mantissa & 1) != 0))) ++mantissa;

    constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
    if (mantissa == 2 * kHiddenBit) {
        mantissa = kHiddenBit;
        ++exponent;
        if (exponent > kLargestExponent) return std::numeric_limits<double>::infinity();
    }
    // A subnormal, below the hidden bit, has the biased exponent 0.
    std::uint64_t const bits =
        mantissa < kHiddenBit
            ? mantissa
            : (static_cast<std::uint64_t>(exponent + 1075) << 52) | (mantissa - kHiddenBit);
    return std::bit_cast<double>(bits);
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
    Decimal number;
    std::int64_t significant = 0;
    std::int64_t exponent = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; pos < text.size(); ++pos) {
        char16_t const unit = text[pos];
        if (IsDigit(unit)) {
            sawDigit = true;
            if (sawPoint) --exponent;
            if (significant == 0 && unit == u'0') continue;
            ++significant;
            if (number.count < kKeptDigits) {
                number.digits[number.count++] = static_cast<std::uint8_t>(unit - u'0');
            } else if (unit != u'0') {
                number.more = true;
            }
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

    number.magnitude = exponent + significant;
    double const value = NearestDouble(number);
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
