/*
 * Adapts the SAX2 callbacks of the SaxParser it owns into XmlHandler calls. Impl registers three
 * static callbacks with itself as the user pointer; each one recovers the Impl and forwards the
 * element name, attributes or text. XmlStreamParser forwards feed, stop and stopped, and keeps
 * Impl behind a unique_ptr so the address the parser holds stays fixed.
 */
#include "xml_stream.h"

#include "sax_parser.h"

namespace kestrium::bridge {

struct XmlStreamParser::Impl {
    // handler is declared first, so it is bound before parser is built with this Impl's address.
    explicit Impl(XmlHandler& h) : handler(h), parser(&onStart, &onEnd, &onText, this) {}

    static void onStart(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri,
                        int, const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
        auto* self = static_cast<Impl*>(SaxParser::user(context));
        self->handler.startElement(XmlName{saxText(uri), saxText(local)},
                                   XmlAttributes(attributes, attributeCount));
    }
    static void onEnd(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
        auto* self = static_cast<Impl*>(SaxParser::user(context));
        self->handler.endElement(XmlName{saxText(uri), saxText(local)});
    }
    static void onText(void* context, const xmlChar* text, int length) {
        auto* self = static_cast<Impl*>(SaxParser::user(context));
        self->handler.characters(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    }

    XmlHandler& handler;
    SaxParser parser;
};

XmlStreamParser::XmlStreamParser(XmlHandler& handler) : m_impl(std::make_unique<Impl>(handler)) {}

XmlStreamParser::~XmlStreamParser() = default;

void XmlStreamParser::feed(const char* data, size_t size, bool last) {
    m_impl->parser.feed(data, size, last);
}

void XmlStreamParser::stop() {
    m_impl->parser.stop();
}

bool XmlStreamParser::stopped() const {
    return m_impl->parser.stopped();
}

}  // namespace kestrium::bridge
