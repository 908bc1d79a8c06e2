#include "sax_parser.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

namespace kestrium::bridge {

namespace {

// libxml2 reports through this when it is set; without it every error would also go to stderr.
void ignoreError(void*, xmlErrorPtr) {}

void initLibxml() {
    // The library's global tables must be set up once before parsers run on several threads.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

SaxParser::SaxParser(startElementNsSAX2Func onStart, endElementNsSAX2Func onEnd,
                     charactersSAXFunc onText, void* user)
    : m_user(user) {
    initLibxml();
    m_sax.initialized = XML_SAX2_MAGIC;
    m_sax.startElementNs = onStart;
    m_sax.endElementNs = onEnd;
    // Text is text, whatever libxml2 thinks of it: blanks and CDATA sections go the same way.
    m_sax.characters = onText;
    m_sax.ignorableWhitespace = onText;
    m_sax.cdataBlock = onText;
    m_sax.entityDecl = &SaxParser::onEntityDecl;
    m_sax.serror = &ignoreError;
}

SaxParser::~SaxParser() {
    if (!m_context) return;
    // A declared entity gets a stand-in document from libxml2, even after the parse is stopped;
    // it is the caller's to free.
    if (m_context->myDoc) xmlFreeDoc(m_context->myDoc);
    xmlFreeParserCtxt(m_context);
}

// The context is made with the first four bytes of the document, from which libxml2 tells its
// encoding (a UTF-16 workbook starts with a byte order mark); pieces shorter than that wait.
void SaxParser::start() {
    m_context = xmlCreatePushParserCtxt(&m_sax, this, m_head.data(),
                                        static_cast<int>(m_head.size()), nullptr);
    if (!m_context) throw std::bad_alloc();
    // Entities are replaced by libxml2 itself (otherwise "&amp;" in an attribute would come back
    // as "&#38;"); documents that declare entities of their own are refused before any is used.
    // Nothing is fetched from the network. Long texts (a picture kept inside a flat OpenDocument
    // file) are allowed past libxml2's 10 MB cap: the size limits on parts bound them anyway.
    xmlCtxtUseOptions(m_context, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE);
}

void SaxParser::feed(const char* data, size_t size, bool last) {
    if (m_stopped) return;
    if (!m_context) {
        const size_t take = std::min(size, kHeadBytes - m_head.size());
        m_head.append(data, take);
        data += take;
        size -= take;
        if (m_head.size() < kHeadBytes && !last) return;
        start();
    }
    while (size > 0 || last) {
        const int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        const bool final = last && static_cast<size_t>(piece) == size;
        xmlParseChunk(m_context, data, piece, final ? 1 : 0);
        if (m_entities) throw std::runtime_error("the XML declares entities");
        if (m_stopped) return;
        if (!m_context->wellFormed) fail();
        data += piece;
        size -= static_cast<size_t>(piece);
        if (final) break;
    }
}

void SaxParser::stop() {
    if (m_stopped) return;
    m_stopped = true;
    if (m_context) xmlStopParser(m_context);
}

void SaxParser::fail() {
    std::string message = "not well-formed";
    int line = 0;
    if (const xmlError* error = xmlCtxtGetLastError(m_context); error && error->message) {
        message = error->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        line = error->line;
    }
    m_stopped = true;
    throw std::runtime_error("malformed XML (" + message + " at line " + std::to_string(line) +
                             ")");
}

// Spreadsheets never need entities of their own; refusing every declaration (parameter entities
// included) shuts out entity-expansion bombs and external entities alike.
void SaxParser::onEntityDecl(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
    auto* self = static_cast<SaxParser*>(context);
    self->m_entities = true;
    self->m_stopped = true;
    xmlStopParser(self->m_context);
}

}  // namespace kestrium::bridge
