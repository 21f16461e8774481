/*
 * Checks how a raw command line is read: CommandLineTail cuts off the program name and the blanks
 * behind it, and AsksForSilence and AsksForPrompt look for their switch in a tail. The switch
 * tests pass tails directly, so a fault in the cutting cannot change their results.
 */
#include <gtest/gtest.h>

#include <string>

#include "check/command_line.h"
#include "shared_values.h"

namespace graylark {
namespace {

TEST(CommandLineTail, DropsTheProgramNameAndTheBlanksAfterIt) {
    struct Case {
        std::u16string_view line;
        std::u16string_view tail;
    };
    // clang-format off
    for (Case const& c : {
             // Blanks are dropped only in front of the tail: "graylark.exe \t /p  -x  " keeps its
             // inner and trailing ones. A line that begins with a blank has an empty name, so its
             // program path comes back as part of the tail.
             Case{u"", u""},
             Case{u"graylark.exe", u""},
             Case{u"graylark.exe   ", u""},
             Case{u"graylark.exe /s", u"/s"},
             Case{u"graylark.exe \t /p  -x  ", u"/p  -x  "},
             Case{u"\"C:\\Program Files\\G\\graylark.exe\" /S", u"/S"},
             Case{u"\"C:\\Program Files\\G\\graylark.exe\"/s", u""},  // no blank: still the name
             Case{u"C:\\a\"b c\"d.exe /p", u"/p"},   // quotes switch anywhere in the name
             Case{u"\"unclosed name /s", u""},       // a quote left open runs to the end
             Case{u"tool.exe/s", u""},
             Case{u"graylark.exe\x01\x1F\x20/s", u"/s"},  // every unit from 1 to 32 is a blank
             Case{u"graylark.exe\u00A0/s", u""},          // a no-break space is not
             Case{u"  C:\\x-setup\\graylark.exe /p", u"C:\\x-setup\\graylark.exe /p"},
             Case{u"graylark.exe \"quoted tail\" ", u"\"quoted tail\" "},
         }) {
        // clang-format on
        EXPECT_EQ(CommandLineTail(c.line), c.tail) << "line: " << Narrow(c.line);
    }
}

TEST(CommandLineSwitches, AreFoundAnywhereInTheTail) {
    struct Case {
        std::u16string_view tail;
        bool silent;
        bool prompt;
    };
    // clang-format off
    for (Case const& c : {
             // A slash or hyphen counts with the letter directly behind it, even inside a longer
             // word: the "-s" of "x-setup" asks for silence, and "-plain" asks for a prompt. A
             // backslash or a blank in between does not count.
             Case{u"", false, false},
             Case{u"/s", true, false},
             Case{u"/S", true, false},
             Case{u"-S", true, false},
             Case{u"/p", false, true},
             Case{u"/P", false, false},  // prompt counts in lower case only
             Case{u"-P", false, false},
             Case{u"/log=C:\\x-setup\\log.txt", true, false},
             Case{u"-plain", false, true},
             Case{u"/s /p", true, true},
             Case{u"\\s \\p s p", false, false},
             Case{u"/ s", false, false},
         }) {
        // clang-format on
        EXPECT_EQ(AsksForSilence(c.tail), c.silent) << "tail: " << Narrow(c.tail);
        EXPECT_EQ(AsksForPrompt(c.tail), c.prompt) << "tail: " << Narrow(c.tail);
    }
}

TEST(CommandLineSwitches, AreFoundAtTheEndOfAVeryLongTail) {
    std::u16string const padding(5000, u'x');
    EXPECT_TRUE(AsksForSilence(padding + u" /S"));
    EXPECT_TRUE(AsksForPrompt(padding + u" -p"));
    // Without a switch the same padding finds nothing, so the two hits above come from units 5001
    // and 5002.
    EXPECT_FALSE(AsksForSilence(padding));
    EXPECT_FALSE(AsksForPrompt(padding));
}

}  // namespace
}  // namespace graylark
