// The command line: the tail after the program's name, and the two switches.
#pragma once

#include <string_view>

namespace graylark {

// The command line less the program's name and the blanks after it. A blank
// is any unit from 1 to 32; the name ends at the first blank outside double
// quotes. The rest is returned unchanged; never null, possibly empty.
std::u16string_view CommandLineTail(std::u16string_view commandLine);

// "/s" or "-s" anywhere in the tail, in either case.
bool AsksForSilence(std::u16string_view tail);

// "/p" or "-p" anywhere in the tail, in lower case only.
bool AsksForPrompt(std::u16string_view tail);

}  // namespace graylark
