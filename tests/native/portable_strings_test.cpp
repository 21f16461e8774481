/*
 * Pins the shipped texts, and how LoadTableString treats unknown ids and small capacities. These
 * tests prepare no scenario of their own, so they rely on the shared one holding no overrides for
 * the ids they load.
 */
#include <gtest/gtest.h>

#include "check/string_table.h"

namespace graylark {
namespace {

TEST(PortableStrings, HoldTheProgramsSixTexts) {
    struct Case {
        StringId id;
        std::u16string_view text;
    };
    // clang-format off
    for (Case const& c : {
             Case{IDS_MATCH, u"The Graphics System matches Norvane requirements.\n\nPlease ensure "
                             u"that the latest driver for your video card is installed."},
             Case{IDS_CAPTION, u"Norvane Graphics System Diagnostic Tool"},
             Case{IDS_NO_DIRECTX, u"Cannot detect DirectX."},
             Case{IDS_CONTINUE, u"Do you want to continue?"},
             Case{IDS_MISMATCH, u"The Graphics System does not match Norvane requirements."},
             Case{IDS_NOT_AVAILABLE, u"Not available"},
         }) {
        // clang-format on
        EXPECT_EQ(LoadTableString(c.id, 256), c.text) << "string " << c.id;
    }
}

TEST(PortableStrings, MissingEntriesAreEmptyAndLongOnesCut) {
    // An id without an entry gives an empty text and no error.
    for (StringId id : {0, 95, 96, 101, 108, 111, 112, 0xFFFF}) {
        EXPECT_EQ(LoadTableString(static_cast<StringId>(id), 256), u"") << "string " << id;
    }
    // One unit of the capacity is kept for the terminator: 10 leaves the nine units of "Cannot
    // de", and 1 leaves none.
    EXPECT_EQ(LoadTableString(IDS_NO_DIRECTX, 10), u"Cannot de");
    EXPECT_EQ(LoadTableString(IDS_NO_DIRECTX, 1), u"");
}

}  // namespace
}  // namespace graylark
