// What the worksheet XML reader tells its handler, written down as text, so that the scan and
// libxml2 can be compared on the same bytes (by the reader's test and its fuzz target).
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sheets/io/sheet_xml_scanner.h"

namespace kestrium::sheets::test_support {

struct XmlTranscript {
    std::string events;  // <name a=v ...> </name> and "text", adjacent texts joined
    std::string error;   // the message feed() threw, empty when none
    bool fellBack = false;
    bool fromFirstByte = false;  // libxml2 read the part from its first byte
};

// How the handler takes names: local names alone (the worksheet parts) or with their namespaces
// (OpenDocument content), which widens what the scan reads itself.
enum class XmlNames { Local, Qualified };

// What both kinds of handler write down; qualified names are written {namespace}local.
struct XmlRecorder {
    std::string events, text;
    void flush() {
        if (text.empty()) return;
        events += '"';
        events += text;
        events += '"';
        text.clear();
    }
    void characters(std::string_view s) { text += s; }
};

struct LocalRecorder : XmlRecorder {
    void startElement(std::string_view local, XmlAttributes a) {
        flush();
        events += '<';
        events += local;
        a.forEach([&](const unsigned char* name, std::string_view value) {
            events += ' ';
            events += reinterpret_cast<const char*>(name);
            events += '=';
            events += value;
        });
        events += ">";
    }
    void endElement(std::string_view local) {
        flush();
        events += "</";
        events += local;
        events += '>';
    }
};

struct QualifiedRecorder : XmlRecorder {
    void startElement(const XmlName& name, const XmlAttributes& a) {
        flush();
        events += "<{";
        events += name.ns;
        events += '}';
        events += name.local;
        a.forEachQualified([&](const unsigned char* local, const char* ns, std::string_view value) {
            events += " {";
            if (ns) events += ns;
            events += '}';
            events += reinterpret_cast<const char*>(local);
            events += '=';
            events += value;
        });
        events += ">";
    }
    void endElement(const XmlName& name) {
        flush();
        events += "</{";
        events += name.ns;
        events += '}';
        events += name.local;
        events += '>';
    }
};

template <typename Recorder>
XmlTranscript transcribeWith(std::string_view xml, size_t piece, XmlScan scan) {
    Recorder recorder;
    XmlTranscript out;
    SheetXmlReader<Recorder> reader(recorder, scan);
    try {
        if (piece == 0) piece = std::max<size_t>(xml.size(), 1);
        size_t at = 0;
        do {
            const size_t n = std::min(piece, xml.size() - at);
            reader.feed(xml.data() + at, n, at + n == xml.size());
            at += n;
        } while (at < xml.size());
        recorder.flush();
    } catch (const std::runtime_error& e) {
        // Text not yet ended by markup when the error came may have been handed on in part or
        // not at all: libxml2 holds some back. Only what markup closed is compared.
        out.error = e.what();
    }
    out.events = std::move(recorder.events);
    out.fellBack = reader.fellBack();
    out.fromFirstByte = reader.fellBackFromFirstByte();
    return out;
}

// Feeds `xml` to the reader in pieces of `piece` bytes (0: whole).
inline XmlTranscript transcribeXml(std::string_view xml, size_t piece, XmlScan scan,
                                   XmlNames names = XmlNames::Local) {
    return names == XmlNames::Local ? transcribeWith<LocalRecorder>(xml, piece, scan)
                                    : transcribeWith<QualifiedRecorder>(xml, piece, scan);
}

}  // namespace kestrium::sheets::test_support
