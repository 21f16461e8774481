// UTF-16 text with a fixed capacity. A capacity counts code units and
// includes the terminator, so a text of capacity N holds at most N - 1 units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace graylark {

inline constexpr std::size_t kTableStringCapacity = 256;  // one string-table entry
inline constexpr std::size_t kReportCapacity = 1024;      // message text, command-line copy
inline constexpr std::size_t kSmallFieldCapacity = 32;    // one rendered capability

// The first capacity - 1 units of text: a longer text is cut, never refused.
inline std::u16string_view CutToCapacity(std::u16string_view text, std::size_t capacity) {
    std::size_t const room = capacity == 0 ? 0 : capacity - 1;
    return text.substr(0, room);
}

// Appends as much of piece as still fits into a text of the given capacity.
inline void AppendBounded(std::u16string& text, std::u16string_view piece, std::size_t capacity) {
    std::size_t const room = capacity == 0 ? 0 : capacity - 1;
    if (text.size() >= room) return;
    text.append(piece.substr(0, room - text.size()));
}

}  // namespace graylark
