/*
 * Runs ParseMemorySize on every row of the shared example table and compares the byte count it
 * returns. Each group of rows becomes its own suite, so a failure tells the group and the row.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "check/memory_size.h"
#include "memory_size_examples.h"

namespace graylark {
namespace memory_size_examples {

// A row as a failure shows it: its length and its start, as some rows run
// to a thousand units and more.
void PrintTo(Example const& example, std::ostream* out) {
    // GoogleTest finds this printer through the namespace of Example, so it has to stay there.
    // substr takes less when the text is shorter, and an empty row prints too.
    std::u16string const start = example.text.substr(0, 60);
    *out << "text of " << example.text.size()
         << " units: " << std::string(start.begin(), start.end());
}

}  // namespace memory_size_examples

namespace {

using memory_size_examples::Example;

class MemorySize : public testing::TestWithParam<Example> {};

TEST_P(MemorySize, ParsesTheDiagnosticsText) {
    EXPECT_EQ(ParseMemorySize(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Units, MemorySize, testing::ValuesIn(memory_size_examples::Units()));
INSTANTIATE_TEST_SUITE_P(Numbers, MemorySize, testing::ValuesIn(memory_size_examples::Numbers()));
INSTANTIATE_TEST_SUITE_P(Saturation, MemorySize,
                         testing::ValuesIn(memory_size_examples::Saturation()));
INSTANTIATE_TEST_SUITE_P(LongTexts, MemorySize,
                         testing::ValuesIn(memory_size_examples::LongTexts()));
INSTANTIATE_TEST_SUITE_P(Rounding, MemorySize, testing::ValuesIn(memory_size_examples::Rounding()));

TEST(MemorySizeLongText, LeavesTheCallersTextUnchanged) {
    std::u16string const text = u"256.0 MB";
    // A separate buffer, so a change made in place to the caller's text would show.
    std::u16string const copy = text;
    ParseMemorySize(text);
    EXPECT_EQ(text, copy);
}

}  // namespace
}  // namespace graylark
