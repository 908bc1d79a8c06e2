/*
 * Adapts a SAX parser's C callbacks to an XmlHandler. Impl registers three static callbacks and
 * finds itself again through the parser's context pointer. Each callback runs through guarded,
 * which keeps the first exception a handler throws and stops the parse. feed() hands a piece to
 * the parser, then raises any kept exception.
 */
#include "xml_stream.h"

#include <exception>
#include <utility>

#include "sax_parser.h"

namespace kestrium::sheets {

struct XmlStreamParser::Impl {
    // `this` is the parser's user data, which guarded turns back into Impl; Impl stays at one
    // address because the unique_ptr owns it.
    explicit Impl(XmlHandler& h) : handler(h), parser(&onStart, &onEnd, &onText, this) {}

    // A handler's exception must not unwind through libxml2's C frames (it would leave the parser
    // half-way through its own bookkeeping): it is kept, the parse stopped, and feed() raises it.
    template <typename F>
    static void guarded(void* context, F&& call) {
        auto* self = static_cast<Impl*>(SaxParser::user(context));
        // After a handler has failed, any callback that still arrives is dropped, so the handler
        // sees nothing after its throw.
        if (self->error) return;
        try {
            call(self->handler);
        } catch (...) {
            self->error = std::current_exception();
            self->parser.stop();
        }
    }

    static void onStart(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri,
                        int, const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
        guarded(context, [&](XmlHandler& h) {
            // The raw attribute array is wrapped as is and is valid only during this call.
            h.startElement(XmlName{saxText(uri), saxText(local)},
                           XmlAttributes(attributes, attributeCount));
        });
    }
    static void onEnd(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
        guarded(context, [&](XmlHandler& h) {
            h.endElement(XmlName{saxText(uri), saxText(local)});
        });
    }
    static void onText(void* context, const xmlChar* text, int length) {
        guarded(context, [&](XmlHandler& h) {
            h.characters(
                std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
        });
    }

    XmlHandler& handler;
    SaxParser parser;
    std::exception_ptr error;
};

XmlStreamParser::XmlStreamParser(XmlHandler& handler) : m_impl(std::make_unique<Impl>(handler)) {}

XmlStreamParser::~XmlStreamParser() = default;

void XmlStreamParser::feed(const char* data, size_t size, bool last) {
    m_impl->parser.feed(data, size, last);
    // std::exchange clears the kept exception before raising it, so only one feed() throws it.
    if (m_impl->error) std::rethrow_exception(std::exchange(m_impl->error, nullptr));
}

void XmlStreamParser::acceptHtmlEntities() {
    m_impl->parser.acceptHtmlEntities();
}

void XmlStreamParser::stop() {
    m_impl->parser.stop();
}

bool XmlStreamParser::stopped() const {
    return m_impl->parser.stopped();
}

}  // namespace kestrium::sheets
