// What the fuzz harnesses share: a check that aborts, a reader that takes
// values and texts from the fuzz bytes, and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

// Aborts with the failed condition, so that libFuzzer keeps the input and the
// replay of a corpus fails. Active in every build type.
#define FUZZ_CHECK(condition)                                                     \
    do {                                                                          \
        if (!(condition)) ::graylark::fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (false)

namespace graylark::fuzz {

[[noreturn]] inline void Fail(char const* condition, char const* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

// Values taken in order from the fuzz bytes; past the end every value is 0
// and every text is empty, so any input, even an empty one, is usable.
class FuzzInput {
public:
    FuzzInput(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Remaining() const { return size_ - pos_; }

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    bool Flag() { return (Byte() & 1) != 0; }

    // Little-endian, as wide as T.
    template <typename T>
    T Integer() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{Byte()} << (8 * i);
        return static_cast<T>(value);
    }

    // Up to count UTF-16 units, two bytes each, little-endian; a last odd
    // byte is a unit of its own.
    std::u16string Units(std::size_t count) {
        std::u16string text;
        while (text.size() < count && Remaining() > 0) {
            std::uint16_t unit = Byte();
            if (Remaining() > 0) unit = static_cast<std::uint16_t>(unit | (Byte() << 8));
            text.push_back(static_cast<char16_t>(unit));
        }
        return text;
    }

    // A text whose length in units is given by the next two bytes.
    std::u16string Text() { return Units(Integer<std::uint16_t>()); }

    // Every byte that is left, as units.
    std::u16string Rest() { return Units(Remaining()); }

private:
    std::uint8_t const* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A copy of text in a heap block of exactly its length, with no terminator
// and no spare room, so that the address sanitizer reports any read past the
// end of the view.
class ExactText {
public:
    explicit ExactText(std::u16string_view text)
        : size_(text.size()), units_(std::make_unique<char16_t[]>(text.size())) {
        text.copy(units_.get(), size_);
    }

    std::u16string_view View() const { return {units_.get(), size_}; }

private:
    std::size_t size_;
    std::unique_ptr<char16_t[]> units_;
};

inline char16_t LowerAscii(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 0x20) : unit;
}

inline char16_t UpperAscii(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
}

inline std::u16string LowerAscii(std::u16string_view text) {
    std::u16string lowered(text);
    for (char16_t& unit : lowered) unit = LowerAscii(unit);
    return lowered;
}

inline std::u16string UpperAscii(std::u16string_view text) {
    std::u16string raised(text);
    for (char16_t& unit : raised) unit = UpperAscii(unit);
    return raised;
}

inline std::size_t Count(std::u16string_view text, std::u16string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::u16string_view::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

inline std::u16string Ascii(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace graylark::fuzz

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
