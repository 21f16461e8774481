#include "command_line.h"

#include <string>

namespace graylark {
namespace {

bool IsBlank(char16_t unit) { return unit >= 1 && unit <= 32; }

}  // namespace

std::u16string_view CommandLineTail(std::u16string_view commandLine) {
    std::size_t pos = 0;
    bool insideQuotes = false;
    for (; pos < commandLine.size(); ++pos) {
        char16_t const unit = commandLine[pos];
        if (unit == u'"') {
            insideQuotes = !insideQuotes;
        } else if (IsBlank(unit) && !insideQuotes) {
            break;
        }
    }
    while (pos < commandLine.size() && IsBlank(commandLine[pos])) ++pos;
    return commandLine.substr(pos);
}

bool AsksForSilence(std::u16string_view tail) {
    // Searched over the whole tail, however long: a switch at the end of a
    // long installer command line still counts.
    std::u16string lowered(tail);
    for (char16_t& unit : lowered) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
    }
    return lowered.find(u"/s") != std::u16string::npos ||
           lowered.find(u"-s") != std::u16string::npos;
}

bool AsksForPrompt(std::u16string_view tail) {
    return tail.find(u"/p") != std::u16string_view::npos ||
           tail.find(u"-p") != std::u16string_view::npos;
}

}  // namespace graylark
