// Fuzzes the command line: the fuzz bytes are the whole line (UTF-16,
// little-endian) as the process receives it. The tail must be the rest of
// that very line after the program's name and the blanks behind it, and the
// two switches must be found exactly where the rules say, in the tail and in
// any other text.
#include <cstdint>
#include <string>
#include <string_view>

#include "check/command_line.h"
#include "fuzz_support.h"

namespace graylark::fuzz {
namespace {

bool IsBlank(char16_t unit) { return unit >= 1 && unit <= 32; }

std::u16string_view TrimLeadingBlanks(std::u16string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return text.substr(pos);
}

std::u16string WithoutUnits(std::u16string_view text, bool blanks, bool quotes) {
    std::u16string kept;
    for (char16_t unit : text) {
        if ((blanks && IsBlank(unit)) || (quotes && unit == u'"')) continue;
        kept.push_back(unit);
    }
    return kept;
}

// The tail as a content, from a copy that ends exactly where the line ends.
std::u16string Tail(std::u16string_view line) {
    return std::u16string(CommandLineTail(ExactText(line).View()));
}

bool Silence(std::u16string_view text) { return AsksForSilence(ExactText(text).View()); }

bool Prompt(std::u16string_view text) { return AsksForPrompt(ExactText(text).View()); }

// The switches by their rules: "/" or "-" and then "s" of either case, or
// "p" of lower case only, anywhere.
bool HasSwitch(std::u16string_view text, char16_t lower, char16_t upper) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] == u'/' || text[i] == u'-') &&
            (text[i + 1] == lower || text[i + 1] == upper)) {
            return true;
        }
    }
    return false;
}

void CheckSwitches(std::u16string_view text, std::size_t split) {
    bool const silence = Silence(text);
    bool const prompt = Prompt(text);
    FUZZ_CHECK(silence == HasSwitch(text, u's', u'S'));
    FUZZ_CHECK(prompt == HasSwitch(text, u'p', u'p'));

    // Silence is asked for in either case; prompt only in lower case.
    FUZZ_CHECK(Silence(UpperAscii(text)) == silence);
    FUZZ_CHECK(Silence(LowerAscii(text)) == silence);
    if (prompt) FUZZ_CHECK(Prompt(LowerAscii(text)));
    std::u16string raised(text);
    for (char16_t& unit : raised) {
        if (unit == u'p') unit = u'P';
    }
    FUZZ_CHECK(!Prompt(raised));

    // A switch is a plain substring: in a text made of two pieces it is in
    // one of them or across the place where they meet.
    split = split % (text.size() + 1);
    std::u16string_view const front = text.substr(0, split);
    std::u16string_view const back = text.substr(split);
    std::u16string_view const seam = text.substr(split == 0 ? 0 : split - 1, split == 0 ? 0 : 2);
    FUZZ_CHECK(silence == (Silence(front) || Silence(back) || Silence(seam)));
    FUZZ_CHECK(prompt == (Prompt(front) || Prompt(back) || Prompt(seam)));
}

}  // namespace
}  // namespace graylark::fuzz

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace graylark::fuzz;
    FuzzInput input(data, size);
    std::u16string const text = input.Rest();
    ExactText const exact(text);
    std::u16string_view const line = exact.View();

    std::u16string_view const tail = graylark::CommandLineTail(line);
    FUZZ_CHECK(line == text);
    FUZZ_CHECK(graylark::CommandLineTail(line) == tail);

    // A view of the end of the line itself, never a copy, never the whole
    // of a non-empty line (the name or a blank always goes), and it starts
    // with a unit above 32. A NUL is no blank either: the command line that
    // the program reads ends at its first NUL and never holds one, but in a
    // longer text a NUL after the blanks starts the tail.
    FUZZ_CHECK(tail.size() <= line.size());
    FUZZ_CHECK(tail.data() + tail.size() == line.data() + line.size());
    if (!line.empty()) FUZZ_CHECK(tail.size() < line.size());
    FUZZ_CHECK(tail.empty() || tail.front() > 32 || tail.front() == 0);
    if (line.find(u'\0') == std::u16string_view::npos)
        FUZZ_CHECK(tail.empty() || tail.front() > 32);

    // What went before the tail is the name, then blanks. A blank in the
    // name stands inside quotes; a name that leaves a tail behind ends
    // outside quotes, with a unit other than a blank, and at least one blank
    // follows it. A quote that is never closed takes the rest of the line.
    std::u16string_view const before = line.substr(0, line.size() - tail.size());
    std::size_t quotes = 0;
    for (char16_t unit : before) quotes += unit == u'"' ? 1 : 0;
    if (quotes % 2 == 1) FUZZ_CHECK(tail.empty());
    if (!tail.empty()) {
        FUZZ_CHECK(IsBlank(before.back()));
        std::size_t nameEnd = before.size();
        while (nameEnd > 0 && IsBlank(before[nameEnd - 1])) --nameEnd;
        bool inside = false;
        for (std::size_t i = 0; i < nameEnd; ++i) {
            if (before[i] == u'"') inside = !inside;
            if (IsBlank(before[i])) FUZZ_CHECK(inside);
        }
        FUZZ_CHECK(!inside);
    } else {
        // Nothing after the name but blanks: past the first blank outside
        // quotes, if there is one, every unit is a blank.
        bool inside = false;
        std::size_t end = 0;
        while (end < line.size() && !(IsBlank(line[end]) && !inside)) {
            if (line[end] == u'"') inside = !inside;
            ++end;
        }
        for (std::size_t i = end; i < line.size(); ++i) FUZZ_CHECK(IsBlank(line[i]));
    }

    // A line that starts with a blank has an empty name: the tail is the
    // line less its leading blanks. A line without quotes loses exactly its
    // first word.
    if (!line.empty() && IsBlank(line.front())) FUZZ_CHECK(tail == TrimLeadingBlanks(line));
    if (!line.empty() && !IsBlank(line.front()) && line.find(u'"') == std::u16string_view::npos) {
        std::size_t word = 0;
        while (word < line.size() && !IsBlank(line[word])) ++word;
        FUZZ_CHECK(tail == TrimLeadingBlanks(line.substr(word)));
    }

    // The tail behind any program name is found again: a plain name, a
    // quoted path with blanks, a name with a switch glued to it.
    FUZZ_CHECK(Tail(u"x " + std::u16string(tail)) == tail);
    FUZZ_CHECK(Tail(u" \t" + std::u16string(tail)) == tail);
    FUZZ_CHECK(Tail(u"\"C:\\Program Files\\x-setup\\tool.exe\" " + std::u16string(tail)) == tail);
    FUZZ_CHECK(Tail(u"tool.exe/s/p\x1f" + std::u16string(tail)) == tail);
    // Names and arguments made from the fuzz text itself.
    std::u16string const plainName = WithoutUnits(text, true, true);
    std::u16string const quotedPart = WithoutUnits(text, false, true);
    FUZZ_CHECK(Tail(plainName + u"\t " + text) == TrimLeadingBlanks(text));
    FUZZ_CHECK(Tail(u"\"" + quotedPart + u"\"" + plainName + u" " + text) ==
               TrimLeadingBlanks(text));
    FUZZ_CHECK(Tail(plainName + u"\"" + quotedPart + u"\" " + text) == TrimLeadingBlanks(text));

    // The switches, over the tail and over the raw text.
    std::size_t const split = text.empty() ? 0 : text.front();
    CheckSwitches(tail, split);
    CheckSwitches(text, split);
    return 0;
}
