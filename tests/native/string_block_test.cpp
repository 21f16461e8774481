#include <gtest/gtest.h>

#include <vector>

#include "check/string_table.h"

namespace graylark {
namespace {

// A string block as the resource compiler writes it: per entry a length and
// that many units, no terminators.
std::vector<std::uint16_t> Block(std::initializer_list<std::u16string_view> entries) {
    std::vector<std::uint16_t> block;
    for (std::u16string_view entry : entries) {
        block.push_back(static_cast<std::uint16_t>(entry.size()));
        block.insert(block.end(), entry.begin(), entry.end());
    }
    return block;
}

TEST(StringBlock, ReadsEachEntryByItsIndex) {
    auto const block = Block({u"", u"one", u"", u"three\nwith %s", u"four"});
    struct Case {
        unsigned index;
        std::size_t capacity;
        std::u16string_view text;
    };
    // clang-format off
    for (Case const& c : {
             Case{0, 256, u""},
             Case{1, 256, u"one"},
             Case{2, 256, u""},
             Case{3, 256, u"three\nwith %s"},
             Case{4, 256, u"four"},
             Case{5, 256, u""},   // past the data
             Case{15, 256, u""},
             Case{3, 6, u"three"},
             Case{3, 1, u""},
         }) {
        // clang-format on
        EXPECT_EQ(ReadStringBlockEntry(block, c.index, c.capacity), c.text)
            << "entry " << c.index << ", capacity " << c.capacity;
    }
}

TEST(StringBlock, DamagedBlockNeverReadsOutsideItsData) {
    // Each case is its own allocation of exactly the block's size, so the
    // address sanitizer sees any read past its end.
    struct Case {
        std::vector<std::uint16_t> block;
        unsigned index;
        std::u16string_view text;
    };
    // clang-format off
    std::vector<Case> const cases = {
        {{}, 0, u""},
        {{5, u'a', u'b'}, 0, u"ab"},           // length runs past the end: the part inside
        {{0xFFFF}, 0, u""},
        {{0xFFFF, u'a'}, 1, u""},              // the skip jumps past the end
        {{2, u'a', u'b', 9, u'c'}, 1, u"c"},
        {{1, u'a'}, 1, u""},
    };
    // clang-format on
    for (Case const& c : cases) {
        EXPECT_EQ(ReadStringBlockEntry(c.block, c.index, 256), c.text) << "entry " << c.index;
    }
}

TEST(StringBlock, LongEntriesAreCutAtTheCapacity) {
    std::u16string const longText(300, u'L');
    auto const block = Block({longText});
    EXPECT_EQ(ReadStringBlockEntry(block, 0, 256), std::u16string(255, u'L'));
}

}  // namespace
}  // namespace graylark
