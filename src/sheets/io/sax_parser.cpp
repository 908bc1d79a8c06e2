#include "sax_parser.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

namespace kestrium::sheets {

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
    if (m_htmlEntities) xmlFreeDoc(m_htmlEntities);
}

void SaxParser::acceptHtmlEntities() {
    m_sax.getEntity = &SaxParser::onGetEntity;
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

// An undeclared name that HTML defines becomes an internal entity holding its character, kept in
// a document of our own that lives as long as the parser; libxml2 then replaces it as it replaces
// any entity, in text and in attribute values alike. libxml2's own HTML table decides which names
// count. XML's five predefined entities never get here.
xmlEntityPtr SaxParser::onGetEntity(void* context, const xmlChar* name) {
    auto* self = static_cast<SaxParser*>(context);
    const htmlEntityDesc* html = htmlEntityLookup(name);
    if (!html) return nullptr;
    // (Out of memory, the name stays undeclared and the document fails as it would have.)
    if (!self->m_htmlEntities) {
        self->m_htmlEntities = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        if (!self->m_htmlEntities) return nullptr;
    }
    if (!self->m_htmlEntities->intSubset &&
        !xmlCreateIntSubset(self->m_htmlEntities, reinterpret_cast<const xmlChar*>("html"), nullptr,
                            nullptr)) {
        return nullptr;
    }
    if (xmlEntityPtr known = xmlGetDocEntity(self->m_htmlEntities, name)) return known;
    xmlChar utf8[8] = {};
    xmlCopyCharMultiByte(utf8, static_cast<int>(html->value));
    return xmlAddDocEntity(self->m_htmlEntities, name, XML_INTERNAL_GENERAL_ENTITY, nullptr,
                           nullptr, utf8);
}

}  // namespace kestrium::sheets
