// A streaming XML parser (expat underneath) that hands elements and text to a handler as they are
// read, with namespaces resolved. External entities are never loaded.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrium::bridge {

struct XmlName {
    std::string_view ns;     // namespace URI, empty when none
    std::string_view local;  // local name, without prefix
};

class XmlAttributes {
public:
    explicit XmlAttributes(const char** raw) : m_raw(raw) {}
    // The value of the attribute with this local name (any namespace when `ns` is empty), or empty.
    std::string_view value(std::string_view local, std::string_view ns = {}) const;
    bool has(std::string_view local, std::string_view ns = {}) const;

private:
    const char** m_raw;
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

    // Parses the next piece of the document. Throws std::runtime_error with expat's message and
    // line on malformed XML. `last` marks the final piece.
    void feed(const char* data, size_t size, bool last = false);
    // Stops parsing from inside a handler callback; feed() then returns without error.
    void stop();
    bool stopped() const;

    struct Impl;  // expat's state; public only so its C callbacks can reach it

private:
    std::unique_ptr<Impl> m_impl;
};

// Splits "uri local" (expat's namespace form, separator ' ') into its two parts.
XmlName splitXmlName(const char* name);

}  // namespace kestrium::bridge
