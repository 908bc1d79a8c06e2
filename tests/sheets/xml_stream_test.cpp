// Tests of the streaming XML parser every reader stands on: what a handler is told, whichever way
// the document is cut into pieces, and how bad or hostile documents are refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sheets/io/xml_stream.h"

namespace kestrium::sheets {
namespace {

// Namespace URI that startElement looks up attribute q in; the namespace case binds prefix t to
// it, so t:q is reported as ns:q.
constexpr std::string_view kNs = "urn:test";

// Writes what the handler is told as one line per event; text pieces are joined, as the readers
// join them, because the parser may split a text anywhere.
class Transcript : public XmlHandler {
public:
    std::vector<std::string> events;
    // Counts down once per start event, and parse stops when it reaches zero; the default of -1
    // only goes further negative, so a transcript left at -1 never stops.
    int stopAfterStarts = -1;
    XmlStreamParser* parser = nullptr;

    // Pending text is flushed first, so text before a child becomes its own event. Unprefixed v
    // and w are then written in that fixed order whatever the document order, followed by q in
    // kNs: `<t:r xmlns:t="urn:test" t:q="1" v="2">` gives "<urn:test|r v=2 ns:q=1".
    void startElement(const XmlName& name, const XmlAttributes& a) override {
        flushText();
        std::string line = "<" + std::string(name.ns) + "|" + std::string(name.local);
        for (const char* attribute : {"v", "w"}) {
            if (a.has(attribute))
                line += " " + std::string(attribute) + "=" + std::string(a.value(attribute));
        }
        if (a.has("q", kNs)) line += " ns:q=" + std::string(a.value("q", kNs));
        events.push_back(line);
        // The line is pushed before the countdown, so the start that triggers the stop is still
        // recorded; with stopAfterStarts 2 the stop comes inside the second start.
        if (--stopAfterStarts == 0) parser->stop();
    }
    void endElement(const XmlName& name) override {
        flushText();
        events.push_back("/" + std::string(name.local));
    }
    // Only accumulates; an event is written by the next start or end, or by the final flushText in
    // parse, which makes the transcript independent of where the parser splits text.
    void characters(std::string_view text) override { m_text += text; }
    void flushText() {
        if (!m_text.empty()) events.push_back("'" + m_text + "'");
        m_text.clear();
    }

private:
    std::string m_text;
};

// Feeds the document in pieces of pieceSize bytes with last false, then ends input with an empty
// final feed. For 10 bytes and pieceSize 3 that is feeds of 3, 3, 3 and 1; a pieceSize past the
// size gives one feed.
std::vector<std::string> parse(const std::string& document, size_t pieceSize) {
    Transcript t;
    XmlStreamParser parser(t);
    t.parser = &parser;
    for (size_t at = 0; at < document.size(); at += pieceSize)
        parser.feed(document.data() + at, std::min(pieceSize, document.size() - at), false);
    // End of input is always signalled on its own, so an empty document reaches the parser only
    // here, and errors such as an unclosed root can surface only here.
    parser.feed(nullptr, 0, true);
    t.flushText();
    return t.events;
}

struct DocumentCase {
    const char* name;
    std::string document;
    std::vector<std::string> events;
};

// Makes UTF-16LE with a byte order mark for characters below 0x100 only: each byte is followed by
// a zero byte, so \xE9 becomes E9 00, U+00E9, which the handler is expected to receive as UTF-8 C3
// A9.
std::string utf16le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Built once on first call and kept for the whole run.
const std::vector<DocumentCase>& documentCases() {
    static const std::vector<DocumentCase> cases = {
        {"EntitiesAndReferencesAreDecodedInTextAndAttributes",
         R"(<r v="a&amp;b&#38;c&lt;&#x263A;" w="x&quot;y">1&amp;2&#38;3&gt;&#x263A;</r>)",
         {"<|r v=a&b&c<\xE2\x98\xBA w=x\"y", "'1&2&3>\xE2\x98\xBA'", "/r"}},
        {"NamespacesResolveToTheirUri",
         R"(<t:r xmlns:t="urn:test" xmlns="urn:other" t:q="1" v="2"><c/></t:r>)",
         {"<urn:test|r v=2 ns:q=1", "<urn:other|c", "/c", "/r"}},
        {"AttributeOfAnotherNamespaceIsNotTakenForOne",
         R"(<r xmlns:o="urn:other" o:q="1"/>)",
         {"<|r", "/r"}},
        {"BlanksCdataAndLineEndsAreText",
         "<r> <c>\r\n</c><![CDATA[a<b]]>\t</r>",
         {"<|r", "' '", "<|c", "'\n'", "/c", "'a<b\t'", "/r"}},
        {"CharacterReferencesKeepCarriageReturns",
         "<r>a&#13;&#10;b</r>",
         {"<|r", "'a\r\nb'", "/r"}},
        {"Utf16WithAByteOrderMark",
         utf16le("<r v=\"\xE9\">x</r>"),
         {"<|r v=\xC3\xA9", "'x'", "/r"}},
        {"DeclaredLatin1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
         {"<|r", "'\xC3\xA9'", "/r"}},
        {"DoctypeWithoutEntitiesIsAccepted", "<!DOCTYPE r><r/>", {"<|r", "/r"}},
    };
    return cases;
}

class XmlDocuments : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(XmlDocuments, GiveTheSameEventsHoweverTheyArePieced) {
    const DocumentCase& c = GetParam();
    // The first parse uses a piece one byte longer than the document, so the whole document
    // arrives in one feed. Sizes 1, 2, 3 and 7 then cut through entity references, CDATA markers,
    // multibyte sequences and the byte order mark.
    EXPECT_EQ(parse(c.document, c.document.size() + 1), c.events);
    for (const size_t piece : {1, 2, 3, 7}) EXPECT_EQ(parse(c.document, piece), c.events) << piece;
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlDocuments, ::testing::ValuesIn(documentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only std::runtime_error is caught; any other exception leaves the test.
std::string errorOf(const std::string& document, size_t pieceSize) {
    try {
        parse(document, pieceSize);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(XmlStreamParser, MalformedDocumentsAreRefusedWithTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<r>\n<c></r>", "at line 2"},
        {"", "malformed XML"},
        {"<r>", "malformed XML"},
        {"<r>&nbsp;</r>", "malformed XML"},
        {"<r a=\"1\" a=\"2\"/>", "malformed XML"},
        {"<r/><r/>", "malformed XML"},
        {"<r>\xFF</r>", "malformed XML"},
    };
    for (const auto& [document, expected] : cases) {
        // Each document is read both a byte at a time and whole. The message must start with the
        // common prefix and contain the expected part, such as the line number of the mismatched
        // </r>.
        for (const size_t piece : {size_t{1}, document.size() + 1}) {
            const std::string error = errorOf(document, piece);
            EXPECT_TRUE(error.starts_with("malformed XML (")) << document << ": " << error;
            EXPECT_NE(error.find(expected), std::string::npos) << document << ": " << error;
        }
    }
}

TEST(XmlStreamParser, EveryEntityDeclarationIsRefusedBeforeUse) {
    const std::vector<std::string> documents = {
        // the classic expansion bomb
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<r>&b;&b;&b;</r>",
        // an external entity, and an external parameter entity
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><r/>",
    };
    // Fed in one piece with last true; the handler must hear nothing, so refusal comes before even
    // the root's start event.
    for (const std::string& document : documents) {
        Transcript t;
        XmlStreamParser parser(t);
        t.parser = &parser;
        try {
            parser.feed(document.data(), document.size(), true);
            ADD_FAILURE() << "accepted: " << document;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the XML declares entities") << document;
        }
        EXPECT_TRUE(t.events.empty()) << document;
    }
}

TEST(XmlStreamParser, StopFromAHandlerEndsTheParseQuietly) {
    Transcript t;
    t.stopAfterStarts = 2;
    XmlStreamParser parser(t);
    t.parser = &parser;
    const std::string document = "<r><a/><b/><c/></r>";
    // The first five bytes, "<r><a", end inside the tag of a, so the stop comes during the second
    // feed.
    parser.feed(document.data(), 5, false);
    parser.feed(document.data() + 5, document.size() - 5, false);
    // Even damage fed afterwards goes unread.
    parser.feed("</wrong>", 8, true);
    EXPECT_TRUE(parser.stopped());
    EXPECT_EQ(t.events, (std::vector<std::string>{"<|r", "<|a"}));
}

// A handler that throws (a reader's damaged-value check, memory running out) stops the parse: the
// exception comes out of feed(), from the start, end or text event that threw, and nothing after
// it is handed on.
TEST(XmlStreamParser, AHandlersExceptionStopsTheParseAndComesOutOfFeed) {
    // Records each event and then throws std::invalid_argument when the event equals m_on. That
    // type is not a std::runtime_error, so it cannot be mistaken for a parser error.
    class Throwing : public XmlHandler {
    public:
        explicit Throwing(std::string on) : m_on(std::move(on)) {}
        std::vector<std::string> events;
        void startElement(const XmlName& name, const XmlAttributes&) override {
            event("<" + std::string(name.local));
        }
        void endElement(const XmlName& name) override { event("/" + std::string(name.local)); }
        void characters(std::string_view text) override { event("'" + std::string(text)); }

    private:
        void event(const std::string& e) {
            events.push_back(e);
            if (e == m_on) throw std::invalid_argument("bad " + e);
        }
        std::string m_on;
    };
    const std::string document = "<r><a>x</a><b/></r>";
    // Covers one start, one text and one end event; each must come out of feed() with its own type
    // and message unchanged.
    for (const std::string on : {"<a", "'x", "/a"}) {
        SCOPED_TRACE(on);
        Throwing handler(on);
        XmlStreamParser parser(handler);
        try {
            parser.feed(document.data(), document.size(), true);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "bad " + on);
        }
        // The last recorded event being the one that threw shows nothing was handed on after it.
        EXPECT_EQ(handler.events.back(), on);
        EXPECT_TRUE(parser.stopped());
        parser.feed("<more/>", 7, true);  // ignored, no second exception
    }
}

}  // namespace
}  // namespace kestrium::sheets
