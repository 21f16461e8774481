// Fuzzes the walk over a string-table block, which on Windows runs over the
// resource data as the module holds it. Fuzz bytes: the entry index (4
// bytes), the capacity (8 bytes, at least 1), then the block as 16-bit
// little-endian units. The block lies in a heap block of exactly its size, so
// that the address sanitizer reports any read outside it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "check/string_table.h"
#include "fuzz_support.h"

namespace graylark::fuzz {
namespace {

class ExactBlock {
public:
    explicit ExactBlock(std::span<std::uint16_t const> units)
        : size_(units.size()), units_(std::make_unique<std::uint16_t[]>(units.size())) {
        std::copy(units.begin(), units.end(), units_.get());
    }

    std::span<std::uint16_t const> View() const { return {units_.get(), size_}; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint16_t[]> units_;
};

std::u16string Read(std::span<std::uint16_t const> block, unsigned index, std::size_t capacity) {
    return ReadStringBlockEntry(ExactBlock(block).View(), index, capacity);
}

std::u16string Cut(std::u16string_view text, std::size_t capacity) {
    return std::u16string(text.substr(0, capacity - 1));
}

// The block by the format, read apart from the program: where every entry
// starts, from the first onwards, as long as a start lies inside the data.
struct Entry {
    std::u16string inside;  // the units of the text that lie inside the data
    bool whole = false;     // the text lies wholly inside the data
};

std::vector<Entry> Entries(std::span<std::uint16_t const> block) {
    std::vector<Entry> entries;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t const length = block[start];
        std::size_t const first = start + 1;
        std::size_t const end = std::min(block.size(), first + length);
        Entry entry;
        for (std::size_t i = first; i < end; ++i) entry.inside.push_back(block[i]);
        entry.whole = first + length <= block.size();
        entries.push_back(entry);
        start = first + length;
    }
    return entries;
}

}  // namespace
}  // namespace graylark::fuzz

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace graylark::fuzz;
    FuzzInput input(data, size);
    auto const index = input.Integer<std::uint32_t>();
    std::size_t const capacity = std::max<std::size_t>(1, input.Integer<std::uint64_t>());
    std::vector<std::uint16_t> units;
    for (char16_t unit : input.Rest()) units.push_back(unit);

    ExactBlock const exact(units);
    std::span<std::uint16_t const> const block = exact.View();
    std::u16string const text = graylark::ReadStringBlockEntry(block, index, capacity);

    // Never longer than the capacity allows, nor than what the block holds.
    FUZZ_CHECK(text.size() <= capacity - 1);
    FUZZ_CHECK(text.size() <= block.size());
    FUZZ_CHECK(std::equal(block.begin(), block.end(), units.begin(), units.end()));
    FUZZ_CHECK(graylark::ReadStringBlockEntry(block, index, capacity) == text);

    // The entry by the reference: past the last entry, the empty text; an
    // entry that lies wholly inside, its text cut to the capacity; one that
    // runs past the end, what lies inside, cut, or the empty text.
    std::vector<Entry> const entries = Entries(units);
    if (index >= entries.size()) {
        FUZZ_CHECK(text.empty());
    } else {
        Entry const& entry = entries[index];
        if (entry.whole) {
            FUZZ_CHECK(text == Cut(entry.inside, capacity));
        } else {
            FUZZ_CHECK(text.empty() || text == Cut(entry.inside, capacity));
        }
        // Cutting keeps the front of the text.
        std::u16string const uncut = Read(units, index, static_cast<std::size_t>(-1));
        if (entry.whole) FUZZ_CHECK(text == Cut(uncut, capacity));

        // Data after the block changes nothing for an entry wholly inside.
        if (entry.whole) {
            std::vector<std::uint16_t> longer = units;
            longer.insert(longer.end(), units.begin(), units.end());
            longer.push_back(0xFFFF);
            FUZZ_CHECK(Read(longer, index, capacity) == text);
        }
    }

    // A block written by the format from 16 texts of the fuzz data gives
    // each of them back, cut to the capacity, and nothing after the 16th.
    std::vector<std::u16string> texts(16);
    std::vector<std::uint16_t> written;
    std::size_t pool = std::min<std::size_t>(16, units.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::size_t const wanted = i < units.size() ? units[i] & 0x3F : 0;
        std::size_t const length = std::min(wanted, units.size() - pool);
        for (std::size_t k = 0; k < length; ++k) texts[i].push_back(units[pool + k]);
        pool += length;
        written.push_back(static_cast<std::uint16_t>(texts[i].size()));
        written.insert(written.end(), texts[i].begin(), texts[i].end());
    }
    for (unsigned i = 0; i < texts.size(); ++i) {
        FUZZ_CHECK(Read(written, i, capacity) == Cut(texts[i], capacity));
    }
    FUZZ_CHECK(Read(written, 16 + index % 16, capacity).empty());
    FUZZ_CHECK(Read(written, index | 16, capacity).empty());
    // The last entry cut short by the end of the data: what lies inside, or
    // nothing, but never a unit from beyond.
    if (!texts[15].empty()) {
        std::vector<std::uint16_t> const shortened(written.begin(), written.end() - 1);
        std::u16string const rest = Read(shortened, 15, capacity);
        FUZZ_CHECK(rest.empty() ||
                   rest == Cut(texts[15].substr(0, texts[15].size() - 1), capacity));
    }
    return 0;
}
