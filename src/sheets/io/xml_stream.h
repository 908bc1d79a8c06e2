// A streaming XML parser (libxml2's SAX2 underneath) that hands elements and text to a handler as
// they are read, with namespaces resolved. Nothing outside the document is ever loaded.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrium::sheets {

struct XmlName {
    std::string_view ns;     // namespace URI, empty when none
    std::string_view local;  // local name, without prefix
};

// An element's attributes as the parser hands them over: five pointers each (local name, prefix,
// namespace URI, start and end of the value), valid during the start-element callback only.
class XmlAttributes {
public:
    XmlAttributes() = default;
    XmlAttributes(const unsigned char** raw, int count) : m_raw(raw), m_count(count) {}
    // The value of the attribute with this local name (any namespace when `ns` is empty), or empty.
    std::string_view value(std::string_view local, std::string_view ns = {}) const {
        const unsigned char** a = find(local, ns);
        return a ? valueOf(a) : std::string_view();
    }
    bool has(std::string_view local, std::string_view ns = {}) const {
        return find(local, ns) != nullptr;
    }
    // visit(const unsigned char* localName, std::string_view value) for every attribute.
    template <typename F>
    void forEach(F&& visit) const {
        for (int i = 0; i < m_count; ++i) {
            const unsigned char** a = m_raw + 5 * i;
            visit(a[0], valueOf(a));
        }
    }

    // visit(const unsigned char* localName, const char* ns, std::string_view value) for every
    // attribute; `ns` is null when it has none, NUL-terminated otherwise, and the parser's own
    // copy, at the same address each time the same namespace comes.
    template <typename F>
    void forEachQualified(F&& visit) const {
        for (int i = 0; i < m_count; ++i) {
            const unsigned char** a = m_raw + 5 * i;
            visit(a[0], reinterpret_cast<const char*>(a[2]), valueOf(a));
        }
    }

private:
    static std::string_view valueOf(const unsigned char** a) {
        return std::string_view(reinterpret_cast<const char*>(a[3]),
                                static_cast<size_t>(a[4] - a[3]));
    }
    static bool equals(const unsigned char* text, std::string_view s) {
        // strncmp, not memcmp: it stops at the end of a shorter name.
        return text && std::strncmp(reinterpret_cast<const char*>(text), s.data(), s.size()) == 0 &&
               text[s.size()] == 0;
    }
    const unsigned char** find(std::string_view local, std::string_view ns) const {
        for (int i = 0; i < m_count; ++i) {
            const unsigned char** a = m_raw + 5 * i;
            if (equals(a[0], local) && (ns.empty() || equals(a[2], ns))) return a;
        }
        return nullptr;
    }

    const unsigned char** m_raw = nullptr;
    int m_count = 0;
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(const XmlName& name, const XmlAttributes& attributes) = 0;
    virtual void endElement(const XmlName& name) = 0;
    virtual void characters(std::string_view text) = 0;
};

class XmlStreamParser {
public:
    explicit XmlStreamParser(XmlHandler& handler);
    ~XmlStreamParser();
    XmlStreamParser(const XmlStreamParser&) = delete;
    XmlStreamParser& operator=(const XmlStreamParser&) = delete;

    // Reads HTML's named characters (&nbsp; &eacute;...) as their characters; before feed().
    void acceptHtmlEntities();
    // Parses the next piece of the document. Throws std::runtime_error with the parser's message
    // and line on malformed XML. `last` marks the final piece. An exception a handler throws
    // stops the parse and comes out of here; later pieces are then ignored.
    void feed(const char* data, size_t size, bool last = false);
    // Stops parsing from inside a handler callback; feed() then returns without error.
    void stop();
    bool stopped() const;

    struct Impl;  // the parser's state; public only so its C callbacks can reach it

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kestrium::sheets
