// The push parser under every XML reader: libxml2's SAX2 interface, fed piece by piece as parts
// inflate. It words errors the same way for every format, refuses documents that declare their own
// entities, never loads anything from outside the document, and can be stopped from a callback.
// Only readers in this folder include it; libxml2's types go no further.
#pragma once

#include <libxml/parser.h>

#include <string>
#include <string_view>

namespace kestrium::sheets {

class SaxParser {
public:
    // The element and text callbacks receive the SaxParser as their first argument; user()
    // gives back `user`.
    SaxParser(startElementNsSAX2Func onStart, endElementNsSAX2Func onEnd, charactersSAXFunc onText,
              void* user);
    ~SaxParser();
    SaxParser(const SaxParser&) = delete;
    SaxParser& operator=(const SaxParser&) = delete;

    // Reads HTML's named character references (&nbsp; &eacute; &Tau;...) as their characters,
    // as web exports that write them expect; any other undeclared name stays an error. Call it
    // before the first feed().
    void acceptHtmlEntities();

    // Parses the next piece of the document; `last` marks the final one. Throws
    // std::runtime_error ("malformed XML (...)") when the document is not well-formed or declares
    // entities; returns quietly once stop() has been called.
    void feed(const char* data, size_t size, bool last);
    // Stops parsing; safe from inside a callback.
    void stop();
    bool stopped() const { return m_stopped; }

    static void* user(void* context) { return static_cast<SaxParser*>(context)->m_user; }

private:
    void start();
    [[noreturn]] void fail();
    static void onEntityDecl(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*);
    static xmlEntityPtr onGetEntity(void* context, const xmlChar* name);

    static constexpr size_t kHeadBytes = 4;

    xmlSAXHandler m_sax{};
    std::string m_head;  // the document's first bytes, until the context is made
    xmlParserCtxtPtr m_context = nullptr;
    xmlDocPtr m_htmlEntities = nullptr;  // holds the HTML entities met so far
    void* m_user;
    bool m_stopped = false;
    bool m_entities = false;
};

// A name as libxml2 hands it over: interned, NUL-terminated.
inline std::string_view saxText(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

}  // namespace kestrium::sheets
