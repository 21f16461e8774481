/*
 * Parses a small subset of XML by recursive descent and prints the resulting tree as text. One
 * Reader walks the input once with a single position that its methods share: they look at the text
 * there, move past what they accept, and throw at the current offset otherwise. Document fixes the
 * outer order, declaration, comments, root, comments, end of input, and Element calls itself for
 * children. The result holds its own copies of the strings, so the input is needed only during the
 * call.
 */
#include "xml_reader.h"

namespace graylark::testing {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The colon counts as a name character, so a prefix stays part of the name and namespaces are not
// resolved. Names are limited to ASCII.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::string Trim(std::string const& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsSpace(text[first])) ++first;
    while (last > first && IsSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    XmlDocument Document() {
        XmlDocument document;
        // No white space is skipped first, so the declaration must start at offset 0.
        Expect("<?xml");
        for (auto& [name, value] : Attributes()) document.declaration.emplace_back(name, value);
        SkipSpace();
        Expect("?>");
        SkipMisc();
        document.root = Element();
        SkipMisc();
        if (pos_ != text_.size()) Fail("content after the root element");
        return document;
    }

private:
    [[noreturn]] void Fail(std::string const& what) const {
        throw XmlError(what + " at offset " + std::to_string(pos_));
    }

    bool StartsWith(std::string_view prefix) const {
        // substr shortens the piece near the end of the input, so a token that is cut off compares
        // unequal. It needs pos_ to be at most the text's size.
        return text_.substr(pos_, prefix.size()) == prefix;
    }

    void Expect(std::string_view token) {
        if (!StartsWith(token)) Fail("expected '" + std::string(token) + "'");
        pos_ += token.size();
    }

    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    }

    void Comment() {
        Expect("<!--");
        // The search starts behind the opening token, so "<!-->" does not close itself.
        std::size_t const end = text_.find("-->", pos_);
        if (end == std::string_view::npos) Fail("unterminated comment");
        pos_ = end + 3;
    }

    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (!StartsWith("<!--")) return;
            Comment();
        }
    }

    std::string Name() {
        if (pos_ >= text_.size() || !IsNameStart(text_[pos_])) Fail("expected a name");
        std::size_t const start = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // Attributes in written order; a repeated name is refused.
    std::vector<std::pair<std::string, std::string>> Attributes() {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (;;) {
            // Remembered for two purposes: to give back the white space when no attribute follows,
            // and to notice an attribute that touches the one before it, as in a="1"b="2".
            std::size_t const before = pos_;
            SkipSpace();
            if (pos_ >= text_.size() || !IsNameStart(text_[pos_])) {
                pos_ = before;
                return attributes;
            }
            if (pos_ == before) Fail("attributes must be separated by white space");
            std::string name = Name();
            SkipSpace();
            Expect("=");
            SkipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
                Fail("expected a quoted value");
            }
            char const quote = text_[pos_++];
            // Only the quote that opened the value closes it, so the other kind may appear inside.
            std::size_t const end = text_.find(quote, pos_);
            if (end == std::string_view::npos) Fail("unterminated value");
            std::string value(text_.substr(pos_, end - pos_));
            if (value.find_first_of("<&") != std::string::npos) Fail("markup in a value");
            pos_ = end + 1;
            // Must be caught here, because emplace into the element's map would silently keep the
            // first value.
            for (auto const& existing : attributes) {
                if (existing.first == name) Fail("repeated attribute " + name);
            }
            attributes.emplace_back(std::move(name), std::move(value));
        }
    }

    XmlElement Element() {
        Expect("<");
        XmlElement element;
        element.name = Name();
        for (auto& [name, value] : Attributes()) element.attributes.emplace(name, value);
        SkipSpace();
        if (StartsWith("/>")) {
            pos_ += 2;
            return element;
        }
        Expect(">");
        for (;;) {
            if (pos_ >= text_.size()) Fail("unterminated element " + element.name);
            // The longer tokens are tested before the plain "<", which would otherwise take an end
            // tag or a comment for a child element.
            if (StartsWith("</")) {
                pos_ += 2;
                if (Name() != element.name) Fail("end tag does not match " + element.name);
                SkipSpace();
                Expect(">");
                // Text on both sides of a child is joined before trimming, so "x<b/>y" gives "xy"
                // and only the outer ends lose white space.
                element.text = Trim(element.text);
                return element;
            }
            if (StartsWith("<!--")) {
                Comment();
            } else if (StartsWith("<!") || StartsWith("<?")) {
                Fail("unsupported markup");
            } else if (StartsWith("<")) {
                element.children.push_back(Element());
            } else if (text_[pos_] == '&') {
                Fail("entity reference");
            } else {
                element.text += text_[pos_++];
            }
        }
    }

    std::string_view text_;
    // Stays at or below the text's size, as each step first checks what it passes over.
    std::size_t pos_ = 0;
};

// Writes one line per element, two spaces deeper for each level, and no end tags. An element c at
// depth 1 holding "some text" becomes two spaces, then <c> text="some text". Attributes come out
// sorted by name because they are kept in a map.
void DescribeInto(XmlElement const& element, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += "<" + element.name;
    for (auto const& [name, value] : element.attributes) out += " " + name + "=\"" + value + "\"";
    out += ">";
    if (!element.text.empty()) out += " text=\"" + element.text + "\"";
    out += "\n";
    for (auto const& child : element.children) DescribeInto(child, depth + 1, out);
}

}  // namespace

XmlDocument ReadXml(std::string_view text) { return Reader(text).Document(); }

std::string Describe(XmlElement const& element) {
    std::string out;
    DescribeInto(element, 0, out);
    return out;
}

}  // namespace graylark::testing
