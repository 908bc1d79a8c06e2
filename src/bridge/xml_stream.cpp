#include "xml_stream.h"

#include <expat.h>

#include <cstring>
#include <stdexcept>

namespace kestrium::bridge {

XmlName splitXmlName(const char* name) {
    const char* sep = std::strchr(name, ' ');
    if (!sep) return XmlName{{}, std::string_view(name)};
    return XmlName{std::string_view(name, static_cast<size_t>(sep - name)), std::string_view(sep + 1)};
}

std::string_view XmlAttributes::value(std::string_view local, std::string_view ns) const {
    for (const char** a = m_raw; a && *a; a += 2) {
        const XmlName n = splitXmlName(a[0]);
        if (n.local == local && (ns.empty() || n.ns == ns)) return a[1];
    }
    return {};
}

bool XmlAttributes::has(std::string_view local, std::string_view ns) const {
    for (const char** a = m_raw; a && *a; a += 2) {
        const XmlName n = splitXmlName(a[0]);
        if (n.local == local && (ns.empty() || n.ns == ns)) return true;
    }
    return false;
}

struct XmlStreamParser::Impl {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    bool stopped = false;
    ~Impl() {
        if (parser) XML_ParserFree(parser);
    }
};

namespace {

using Impl = XmlStreamParser::Impl;

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Impl*>(data)->handler->startElement(splitXmlName(name), XmlAttributes(attrs));
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    static_cast<Impl*>(data)->handler->endElement(splitXmlName(name));
}

void XMLCALL onText(void* data, const XML_Char* text, int len) {
    static_cast<Impl*>(data)->handler->characters(std::string_view(text, static_cast<size_t>(len)));
}

// Documents that declare their own entities are refused outright: spreadsheets never need them,
// and refusing them closes the door on entity-expansion attacks.
void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<Impl*>(data)->parser, XML_FALSE);
}

}  // namespace

XmlStreamParser::XmlStreamParser(XmlHandler& handler) : m_impl(std::make_unique<Impl>()) {
    m_impl->handler = &handler;
    m_impl->parser = XML_ParserCreateNS(nullptr, ' ');
    if (!m_impl->parser) throw std::bad_alloc();
    XML_SetUserData(m_impl->parser, m_impl.get());
    XML_SetElementHandler(m_impl->parser, onStart, onEnd);
    XML_SetCharacterDataHandler(m_impl->parser, onText);
    XML_SetEntityDeclHandler(m_impl->parser, onEntityDecl);
}

XmlStreamParser::~XmlStreamParser() = default;

void XmlStreamParser::feed(const char* data, size_t size, bool last) {
    if (m_impl->stopped) return;
    while (size > 0 || last) {
        const int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        const bool final = last && static_cast<size_t>(piece) == size;
        const XML_Status status = XML_Parse(m_impl->parser, data, piece, final ? XML_TRUE : XML_FALSE);
        if (status == XML_STATUS_ERROR) {
            const XML_Error code = XML_GetErrorCode(m_impl->parser);
            if (code == XML_ERROR_ABORTED && m_impl->stopped) return;
            if (code == XML_ERROR_ABORTED) throw std::runtime_error("the XML declares entities");
            throw std::runtime_error(std::string("malformed XML (") + XML_ErrorString(code) +
                                     " at line " +
                                     std::to_string(XML_GetCurrentLineNumber(m_impl->parser)) + ")");
        }
        data += piece;
        size -= static_cast<size_t>(piece);
        if (final) break;
    }
}

void XmlStreamParser::stop() {
    m_impl->stopped = true;
    XML_StopParser(m_impl->parser, XML_FALSE);
}

bool XmlStreamParser::stopped() const { return m_impl->stopped; }

}  // namespace kestrium::bridge
