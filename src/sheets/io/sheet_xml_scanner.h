// The worksheet and shared-strings parts are nearly all of a package's bytes, and they are written
// with a handful of unprefixed elements, three short attributes and plain UTF-8 text. This reader
// scans that narrow form itself and calls the handler as libxml2 would; the moment it meets
// anything else (a DTD, a comment or processing instruction, CDATA, an unknown entity, a prefixed
// element, another encoding, a namespace declared below the root, bytes it cannot vouch for,
// malformed markup), libxml2 takes over from that byte and the rest of the part goes through it.
// When nothing has been handed on yet, libxml2 reads the part from its first byte, as it always
// did. Otherwise it is first fed, unheard by the handler, the part's own prolog and root tag and
// the elements open at that point (each on its own line number, so its messages name the lines
// they would have named); then it reads on from where the scan stopped. Either way the handler
// hears what libxml2 alone would have told it, and a malformed part fails with libxml2's message
// (libxml2 words a few errors after where its pieces of input ended, and pieces end elsewhere once
// it has taken over part way: the same failure may then be worded otherwise).
//
// A handler that takes names with their namespaces (startElement(const XmlName&, const
// XmlAttributes&), endElement(const XmlName&)) gets a scan of a wider vocabulary, for OpenDocument
// content, whose every element has a prefix: element names may have a prefix declared on the root,
// and attribute values may hold the five predefined entities, character references and any
// UTF-8 text. Such a handler hears the namespace of every element as libxml2 would tell it.
//
// KESTRIUM_XML_PARSER=libxml2 in the environment sends every part through libxml2 from the start,
// for the tests that compare the two ways.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sax_parser.h"
#include "xml_stream.h"

namespace kestrium::sheets {

// What the handlers of these parts hold to stop the read from a callback.
class XmlPartParser {
public:
    virtual ~XmlPartParser() = default;
    virtual void stop() = 0;
};

enum class XmlScan {
    Fast,         // the scan, libxml2 taking over where it must (unless the environment says not)
    Libxml2Only,  // every byte through libxml2
};

// A handler told each element's namespace as well as its local name.
template <typename Handler>
concept QualifiedXmlHandler = requires(Handler& h, const XmlName& name, const XmlAttributes& a) {
    h.startElement(name, a);
    h.endElement(name);
};

// Handler: startElement(std::string_view local, XmlAttributes), endElement(std::string_view
// local), characters(std::string_view), or the same with XmlName for names (see above); it must
// not throw, and may call stop().
template <typename Handler>
class SheetXmlReader : public XmlPartParser {
    static constexpr bool kQualified = QualifiedXmlHandler<Handler>;

public:
    explicit SheetXmlReader(Handler& handler, XmlScan scan = XmlScan::Fast) : m_handler(handler) {
        const char* forced = std::getenv("KESTRIUM_XML_PARSER");
        if (scan == XmlScan::Libxml2Only || (forced && std::string_view(forced) == "libxml2"))
            startFallback({});
    }

    // As SaxParser::feed(): the next piece of the part, `last` on the final one; throws
    // std::runtime_error when the part is not well-formed.
    void feed(const char* data, size_t size, bool last) {
        if (m_stopped) return;
        if (m_fallback) {
            m_fallback->parser.feed(data, size, last);
            return;
        }
        m_buffer.erase(0, m_consumed);
        m_consumed = 0;
        m_carried = m_buffer.size();
        if (size > 0) m_buffer.append(data, size);
        if (!m_rootOpen && !m_rootClosed) m_prologPieces.push_back(size);
        if (scan(last) == Result::Fallback) fallBack(last);
    }

    void stop() override {
        m_stopped = true;
        if (m_fallback) m_fallback->parser.stop();
    }
    bool stopped() const { return m_stopped; }
    // True once libxml2 has taken the part over (for tests and the fuzz target).
    bool fellBack() const { return m_fallback != nullptr; }
    bool fellBackFromFirstByte() const { return m_fallback && !m_rootOpen && !m_rootClosed; }

private:
    enum class Result { Done, Fallback };
    static constexpr size_t kMaxDepth = 32;
    static constexpr size_t kMaxName = 48;
    static constexpr size_t kMaxAttributes = 32;
    static constexpr ptrdiff_t kHeldText = 64 << 10;

    struct Open {
        char name[kMaxName];  // as written, with its prefix
        uint8_t length;
        uint8_t local;    // where the local name starts in `name`
        std::string_view uri;  // the element's namespace (qualified handlers only)
        uint64_t line;
    };
    struct Prefix {
        std::string name, uri;
    };

    // Names are short: compared here byte by byte, which costs less than a call to memcmp for
    // each of the several names every tag holds.
    static bool same(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Every byte of every name is classed: one look-up in a table each.
    enum : uint8_t { kStart = 1, kName = 2 };
    static constexpr auto kNameClass = [] {
        std::array<uint8_t, 256> table{};
        for (int c = 0; c < 256; ++c) {
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
            table[static_cast<size_t>(c)] =
                static_cast<uint8_t>((start ? kStart : 0) | (name ? kName : 0));
        }
        return table;
    }();
    static bool isNameStart(unsigned char c) { return (kNameClass[c] & kStart) != 0; }
    static bool isNameChar(unsigned char c) { return (kNameClass[c] & kName) != 0; }

    // ---------------------------------------------------------------------------------------
    // The scan. `m_buffer[m_consumed..]` is what is left to read; a token cut by the end of the
    // piece waits for the next one.

    Result scan(bool last) {
        if (!m_rootOpen && !m_rootClosed) {
            const Result r = scanProlog(last);
            if (r == Result::Fallback || !m_rootOpen || m_stopped) return r;
        }
        const char* const begin = m_buffer.data();
        const char* const end = begin + m_buffer.size();
        const char* p = begin + m_consumed;
        while (p < end && !m_stopped) {
            m_consumed = static_cast<size_t>(p - begin);
            if (*p == '<') {
                const char* next = nullptr;
                const Result r = scanTag(p, end, last, next);
                if (r == Result::Fallback) return r;
                if (!next) return Result::Done;  // waits for more
                p = next;
            } else if (m_rootClosed) {
                // After the root only blanks (no text, no comments) are read here.
                if (!isSpace(*p)) return Result::Fallback;
                if (*p == '\n') ++m_line;
                ++p;
            } else {
                const char* next = nullptr;
                const Result r = scanText(p, end, last, next);
                if (r == Result::Fallback) return r;
                if (!next) return Result::Done;
                p = next;
            }
        }
        m_consumed = static_cast<size_t>(p - begin);
        if (last && !m_stopped && (!m_rootClosed || m_consumed < m_buffer.size()))
            return Result::Fallback;  // libxml2 words the missing end
        return Result::Done;
    }

    // The XML declaration (version 1.0, UTF-8 or no encoding), blanks, and the root's start tag.
    // The bytes up to the root's end are kept, so that libxml2 can be handed them later.
    Result scanProlog(bool last) {
        const std::string_view b(m_buffer);
        size_t i = 0;
        auto need = [&](size_t n) { return i + n > b.size(); };
        auto spaces = [&] {
            const size_t from = i;
            while (i < b.size() && isSpace(b[i])) ++i;
            return i > from;
        };
        auto more = [&] { return last ? Result::Fallback : Result::Done; };
        if (need(6)) return more();
        if (b.substr(0, 5) == "<?xml") {
            i = 5;
            if (!isSpace(b[i])) return Result::Fallback;
            const size_t close = b.find("?>", i);
            if (close == std::string_view::npos) return b.size() > 4096 ? Result::Fallback : more();
            if (!declarationIsPlain(b.substr(i, close - i))) return Result::Fallback;
            i = close + 2;
        }
        spaces();
        if (need(2)) return more();
        if (b[i] != '<' || !isNameStart(static_cast<unsigned char>(b[i + 1])))
            return Result::Fallback;
        const size_t tagStart = i;
        const size_t tagEnd = b.find('>', i);
        if (tagEnd == std::string_view::npos)
            return b.size() > (1u << 20) ? Result::Fallback : more();
        m_line = 1 + static_cast<uint64_t>(std::count(b.begin(), b.begin() + tagStart, '\n'));
        m_consumed = tagStart;
        const char* next = nullptr;
        const Result r =
            scanTag(m_buffer.data() + tagStart, m_buffer.data() + m_buffer.size(), last, next);
        if (r == Result::Fallback || !next) return Result::Fallback;
        m_prolog.assign(m_buffer.data(), static_cast<size_t>(next - m_buffer.data()));
        m_consumed = static_cast<size_t>(next - m_buffer.data());
        return Result::Done;
    }

    // version="1.0", then optionally encoding="UTF-8" and standalone="yes|no", nothing else.
    static bool declarationIsPlain(std::string_view d) {
        size_t i = 0;
        auto spaces = [&] {
            const size_t from = i;
            while (i < d.size() && isSpace(d[i])) ++i;
            return i > from;
        };
        auto pair = [&](std::string_view name, std::string_view& value) {
            if (d.substr(i, name.size()) != name) return false;
            i += name.size();
            spaces();
            if (i >= d.size() || d[i] != '=') return false;
            ++i;
            spaces();
            if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return false;
            const char quote = d[i++];
            const size_t close = d.find(quote, i);
            if (close == std::string_view::npos) return false;
            value = d.substr(i, close - i);
            i = close + 1;
            return true;
        };
        std::string_view value;
        spaces();
        if (!pair("version", value) || value != "1.0") return false;
        bool space = spaces();
        if (space && d.substr(i, 8) == "encoding") {
            if (!pair("encoding", value) || value.size() != 5) return false;
            // UTF-8 in any case of its letters.
            for (size_t k = 0; k < 5; ++k) {
                const char c = value[k];
                const char want = "utf-8"[k];
                if (c != want && !(want >= 'a' && c == want - ('a' - 'A'))) return false;
            }
            space = spaces();
        }
        if (space && d.substr(i, 10) == "standalone") {
            if (!pair("standalone", value) || (value != "yes" && value != "no")) return false;
            spaces();
        }
        return i == d.size();
    }

    // Text up to the next tag. Sets `next` past what was read, or leaves it null to wait for
    // more bytes. The text is checked to its end before any of it is handed on, so that when
    // libxml2 must take over it starts where the text starts, as it would have read it alone.
    // Text the piece ends in waits for what ends it (as libxml2 holds it), unless it is longer
    // than kHeldText: then what was checked is handed on.
    Result scanText(const char* p, const char* end, bool last, const char*& next) {
        const char* const start = p;
        const uint64_t startLine = m_line;
        bool plain = true;  // no references or CRs: handed on as it stands
        bool complete = false;
        bool bad = false;
        while (p < end) {
            // Eight plain bytes at a time: none below 0x20 or above 0x7F, none of < & ].
            while (end - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
                uint64_t special = ((w - ones * 0x20) | w) & highs;
                for (const uint64_t c : {ones * '<', ones * '&', ones * ']'}) {
                    const uint64_t x = w ^ c;
                    special |= (x - ones) & ~x & highs;
                }
                if (special) break;
                p += 8;
            }
            if (p == end) break;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x80 && c != '<' && c != '&' && c != ']') {
                ++p;
            } else if (c == '<') {
                complete = true;
                break;
            } else if (c == '\t') {
                ++p;
            } else if (c == '\n') {
                ++m_line;
                ++p;
            } else if (c == '\r') {
                plain = false;
                ++p;
            } else if (c == ']') {
                if (end - p < 3 && !last) break;
                if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
                    bad = true;
                    break;
                }
                ++p;
            } else if (c == '&') {
                char utf8[4];
                size_t length = 0;
                const char* after = nullptr;
                if (!entity(p, end, utf8, length, after) || (!after && last)) {
                    bad = true;
                    break;
                }
                if (!after) break;
                plain = false;
                p = after;
            } else if (c >= 0x80) {
                const int n = utf8Length(p, end);
                if (n < 0 || (n == 0 && last)) {
                    bad = true;
                    break;
                }
                if (n == 0) break;
                p += n;
            } else {
                bad = true;  // a control character
                break;
            }
        }
        if (bad || (!complete && (last || end - start <= kHeldText))) {
            // libxml2 reads it from its start, or it waits for the next piece.
            m_line = startLine;
            m_consumed = static_cast<size_t>(start - m_buffer.data());
            if (bad || last) return Result::Fallback;
            next = nullptr;
            return Result::Done;
        }
        if (!complete && p > start && p[-1] == '\r') --p;  // its LF may come next
        deliver(start, p, plain);
        if (complete) {
            next = p;
        } else {
            next = nullptr;
            m_consumed = static_cast<size_t>(p - m_buffer.data());
        }
        return Result::Done;
    }

    // Hands on checked text, its line ends and references read as libxml2 reads them.
    void deliver(const char* p, const char* end, bool plain) {
        if (plain) {
            if (end > p) m_handler.characters(std::string_view(p, static_cast<size_t>(end - p)));
            return;
        }
        const char* run = p;
        auto flush = [&](const char* to) {
            if (to > run && !m_stopped)
                m_handler.characters(std::string_view(run, static_cast<size_t>(to - run)));
        };
        while (p < end && !m_stopped) {
            if (*p == '\r') {
                flush(p);
                // CR LF reads as LF, a lone CR as LF too.
                if (p + 1 < end && p[1] == '\n') {
                    run = p + 1;
                } else {
                    if (!m_stopped) m_handler.characters("\n");
                    run = p + 1;
                }
                ++p;
            } else if (*p == '&') {
                flush(p);
                char utf8[4];
                size_t length = 0;
                const char* after = nullptr;
                entity(p, end, utf8, length, after);
                if (!m_stopped) m_handler.characters(std::string_view(utf8, length));
                p = after;
                run = p;
            } else {
                ++p;
            }
        }
        flush(p);
    }

    // The length of the well-formed UTF-8 character at p that XML allows, 0 when it is cut by
    // the end, -1 when it is not one.
    static int utf8Length(const char* p, const char* end) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        const size_t have = static_cast<size_t>(end - p);
        const unsigned char c = u[0];
        int n;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        } else {
            return -1;
        }
        for (int k = 1; k < n; ++k) {
            if (static_cast<size_t>(k) >= have) return 0;
            if ((u[k] & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (u[k] & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return -1;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return -1;
        return n;
    }

    static bool allowedChar(uint32_t cp) {
        return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
               (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    }

    // One of XML's five named entities or a character reference at p (which is '&'). False when
    // it is something else; `after` stays null when the piece ends inside it.
    static bool entity(const char* p, const char* end, char* utf8, size_t& length,
                       const char*& after) {
        const char* semi = static_cast<const char*>(
            std::memchr(p, ';', static_cast<size_t>(std::min<ptrdiff_t>(end - p, 12))));
        if (!semi) return end - p < 12;  // cut by the end, or too long to be one of ours
        const std::string_view name(p + 1, static_cast<size_t>(semi - p - 1));
        after = semi + 1;
        length = 1;
        if (name == "lt") {
            utf8[0] = '<';
        } else if (name == "gt") {
            utf8[0] = '>';
        } else if (name == "amp") {
            utf8[0] = '&';
        } else if (name == "quot") {
            utf8[0] = '"';
        } else if (name == "apos") {
            utf8[0] = '\'';
        } else if (name.size() >= 2 && name[0] == '#') {
            uint32_t cp = 0;
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 7) return false;
            for (const char d : digits) {
                int v;
                if (d >= '0' && d <= '9') {
                    v = d - '0';
                } else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') {
                    v = (d | 0x20) - 'a' + 10;
                } else {
                    return false;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            if (!allowedChar(cp)) return false;
            length = encode(cp, utf8);
        } else {
            return false;
        }
        return true;
    }

    static size_t encode(uint32_t cp, char* out) {
        if (cp < 0x80) {
            out[0] = static_cast<char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = static_cast<char>(0xC0 | (cp >> 6));
            out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }

    // A start or end tag at p (which is '<'). Sets `next` past it, or leaves it null to wait.
    // Falling back, it leaves the line count where the tag starts.
    Result scanTag(const char* p, const char* end, bool last, const char*& next) {
        const uint64_t line = m_line;
        const Result r = scanTagAt(p, end, last, next);
        if (r == Result::Fallback) m_line = line;
        return r;
    }

    Result scanTagAt(const char* p, const char* end, bool last, const char*& next) {
        const char* close =
            static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
        if (!close) {
            if (last || end - p > (1 << 16)) return Result::Fallback;
            m_consumed = static_cast<size_t>(p - m_buffer.data());
            return Result::Done;
        }
        const char* q = p + 1;
        if (q == close) return Result::Fallback;
        if (*q == '/') {
            ++q;
            if (m_depth == 0) return Result::Fallback;
            const Open& top = m_open[m_depth - 1];
            if (static_cast<size_t>(close - q) < top.length ||
                !same(std::string_view(q, top.length), std::string_view(top.name, top.length))) {
                return Result::Fallback;
            }
            q += top.length;
            uint64_t lines = 0;
            for (; q < close; ++q) {
                if (!isSpace(*q)) return Result::Fallback;
                lines += *q == '\n';
            }
            m_line += lines;
            --m_depth;
            if (m_depth == 0) m_rootClosed = true;
            if constexpr (kQualified) {
                m_handler.endElement(
                    XmlName{top.uri,
                            std::string_view(top.name + top.local, top.length - top.local)});
            } else {
                m_handler.endElement(std::string_view(top.name, top.length));
            }
            next = close + 1;
            return Result::Done;
        }
        if (m_rootClosed || !isNameStart(static_cast<unsigned char>(*q)) || m_depth == kMaxDepth)
            return Result::Fallback;
        const char* nameStart = q;
        while (q < close && isNameChar(static_cast<unsigned char>(*q))) ++q;
        const char* elementColon = nullptr;  // qualified handlers: a prefix before it
        if constexpr (kQualified) {
            if (q < close && *q == ':') {
                if (q + 1 >= close || !isNameStart(static_cast<unsigned char>(q[1])))
                    return Result::Fallback;
                elementColon = q++;
                while (q < close && isNameChar(static_cast<unsigned char>(*q))) ++q;
            }
        }
        const size_t nameLength = static_cast<size_t>(q - nameStart);
        if (nameLength >= kMaxName) return Result::Fallback;
        const bool root = m_depth == 0;
        const uint64_t tagLine = m_line;
        // Attributes: name (an optional prefix declared on the root, or xml), '=', a quoted value
        // without markup, entities or line breaks.
        size_t count = 0;
        size_t namesUsed = 0;
        bool selfClosing = false;
        if constexpr (kQualified) m_values.clear();
        while (true) {
            const char* blankStart = q;
            uint64_t lines = 0;
            while (q < close && isSpace(*q)) lines += *q++ == '\n';
            m_line += lines;
            if (q == close) break;
            if (*q == '/') {
                if (q + 1 != close) return Result::Fallback;
                selfClosing = true;
                break;
            }
            if (q == blankStart || !isNameStart(static_cast<unsigned char>(*q)))
                return Result::Fallback;
            const char* attrStart = q;
            const char* colon = nullptr;
            while (q < close && (isNameChar(static_cast<unsigned char>(*q)) || *q == ':')) {
                if (*q == ':') {
                    // One colon, between two names (a prefix and a local name).
                    if (colon || q + 1 >= close || !isNameStart(static_cast<unsigned char>(q[1])))
                        return Result::Fallback;
                    colon = q;
                }
                ++q;
            }
            const std::string_view qname(attrStart, static_cast<size_t>(q - attrStart));
            if (q >= close || *q != '=') return Result::Fallback;
            ++q;
            if (q >= close || (*q != '"' && *q != '\'')) return Result::Fallback;
            const char quote = *q++;
            const char* valueStart = q;
            bool references = false;  // the value holds entities or character references
            while (q < close && *q != quote) {
                const unsigned char c = static_cast<unsigned char>(*q);
                if (c < 0x20 || c == '<') return Result::Fallback;
                if constexpr (kQualified) {
                    // Read as libxml2 reads them: references replaced, UTF-8 checked. Blanks
                    // other than spaces, which it would turn into spaces, are left to it.
                    if (c == '&') {
                        char utf8[4];
                        size_t length = 0;
                        const char* after = nullptr;
                        if (!entity(q, close, utf8, length, after) || !after)
                            return Result::Fallback;
                        references = true;
                        q = after;
                    } else if (c >= 0x80) {
                        const int n = utf8Length(q, close);
                        if (n <= 0) return Result::Fallback;
                        q += n;
                    } else {
                        ++q;
                    }
                } else {
                    if (c >= 0x80 || c == '&') return Result::Fallback;
                    ++q;
                }
            }
            if (q >= close) {
                // The value holds a '>'; rare enough to leave to libxml2.
                return Result::Fallback;
            }
            const std::string_view value(valueStart, static_cast<size_t>(q - valueStart));
            ++q;
            size_t decodedAt = kNotDecoded;
            if constexpr (kQualified) {
                if (references) {
                    decodedAt = m_values.size();
                    decodeValue(value);
                }
            }
            std::string_view local = qname;
            const char* uri = nullptr;
            bool pending = false;  // a prefix other than xml
            if (qname.size() >= 5 && same(std::string_view(qname.data(), 5), "xmlns") &&
                (qname.size() == 5 || qname[5] == ':')) {
                // Namespaces are declared on the root only, as written; the handler never sees
                // them.
                if (!root || references) return Result::Fallback;
                if (colon) {
                    const std::string_view prefix = qname.substr(6);
                    if (prefix.empty() || value.empty() || prefix == "xml" || prefix == "xmlns")
                        return Result::Fallback;
                    for (const Prefix& known : m_prefixes)
                        if (known.name == prefix) return Result::Fallback;
                    m_prefixes.push_back({std::string(prefix), std::string(value)});
                } else {
                    if (m_defaultDeclared) return Result::Fallback;
                    m_defaultDeclared = true;
                    if constexpr (kQualified) m_defaultUri.assign(value);
                }
                continue;
            }
            if (colon) {
                const std::string_view prefix(attrStart, static_cast<size_t>(colon - attrStart));
                local = qname.substr(prefix.size() + 1);
                if (local.empty() || !isNameStart(static_cast<unsigned char>(local[0])))
                    return Result::Fallback;
                if (same(prefix, "xml")) {
                    uri = kXmlNamespace;
                } else {
                    // A prefix declared later in the same root tag counts too, so they are
                    // looked up once the tag is read.
                    pending = true;
                }
            }
            if (count == kMaxAttributes || namesUsed + local.size() + 1 > sizeof m_names)
                return Result::Fallback;
            std::memcpy(m_names + namesUsed, local.data(), local.size());
            m_names[namesUsed + local.size()] = '\0';
            m_attributes[count++] = {
                namesUsed,
                local.size(),
                value,
                decodedAt,
                uri,
                pending ? std::string_view(attrStart, static_cast<size_t>(colon - attrStart))
                        : std::string_view()};
            namesUsed += local.size() + 1;
        }
        // Prefixes resolved, names made NUL-terminated, and no name given twice.
        for (size_t k = 0; k < count; ++k) {
            Attribute& a = m_attributes[k];
            if (!a.pending.empty()) {
                const std::string* uri = uriOf(a.pending);
                if (!uri) return Result::Fallback;
                a.uri = uri->c_str();
            }
            const std::string_view name(m_names + a.name, a.nameLength);
            for (size_t j = 0; j < k; ++j) {
                if (!same(std::string_view(m_names + m_attributes[j].name,
                                           m_attributes[j].nameLength),
                          name))
                    continue;
                // A local name met twice is left to libxml2; for qualified handlers only when
                // the namespaces are the same too (or both none): OpenDocument writers give
                // every cell office:value-type and calcext:value-type.
                if constexpr (kQualified) {
                    const char* other = m_attributes[j].uri;
                    if ((a.uri == nullptr) != (other == nullptr)) continue;
                    if (a.uri && std::strcmp(a.uri, other) != 0) continue;
                }
                return Result::Fallback;
            }
            const auto* name8 = reinterpret_cast<const unsigned char*>(m_names + a.name);
            m_raw[5 * k] = name8;
            m_raw[5 * k + 1] = nullptr;
            m_raw[5 * k + 2] = reinterpret_cast<const unsigned char*>(a.uri);
            std::string_view value = a.value;
            if (a.decodedAt != kNotDecoded) {
                value = std::string_view(m_values).substr(a.decodedAt,
                                                          decodedEnd(k, count) - a.decodedAt);
            }
            m_raw[5 * k + 3] = reinterpret_cast<const unsigned char*>(value.data());
            m_raw[5 * k + 4] = reinterpret_cast<const unsigned char*>(value.data() + value.size());
        }
        // The element's namespace: its prefix's, or the default one.
        std::string_view elementUri;
        size_t localAt = 0;
        if constexpr (kQualified) {
            if (elementColon) {
                const std::string_view prefix(nameStart,
                                              static_cast<size_t>(elementColon - nameStart));
                if (same(prefix, "xml") || same(prefix, "xmlns")) return Result::Fallback;
                const std::string* uri = uriOf(prefix);
                if (!uri) return Result::Fallback;
                elementUri = *uri;
                localAt = prefix.size() + 1;
            } else {
                elementUri = m_defaultUri;
            }
        }
        Open& open = m_open[m_depth++];
        std::memcpy(open.name, nameStart, nameLength);
        open.length = static_cast<uint8_t>(nameLength);
        open.local = static_cast<uint8_t>(localAt);
        open.uri = elementUri;
        open.line = tagLine;
        if (root) m_rootOpen = true;
        const std::string_view name(open.name, nameLength);
        // The element as the handler takes it: its name, or its namespace and local name.
        auto deliver = [&](const auto& element) {
            m_handler.startElement(element, XmlAttributes(m_raw, static_cast<int>(count)));
            if (selfClosing && !m_stopped) {
                --m_depth;
                if (m_depth == 0) {
                    m_rootClosed = true;
                    m_rootSelfClosed = true;
                }
                m_handler.endElement(element);
            }
        };
        if constexpr (kQualified) {
            deliver(XmlName{elementUri,
                            std::string_view(name.data() + localAt, nameLength - localAt)});
        } else {
            deliver(name);
        }
        next = close + 1;
        return Result::Done;
    }

    // The namespace a prefix declared on the root stands for, or null. The same few prefixes come
    // again and again, so the last one found is tried first.
    const std::string* uriOf(std::string_view prefix) {
        if (m_lastPrefix < m_prefixes.size() && same(m_prefixes[m_lastPrefix].name, prefix))
            return &m_prefixes[m_lastPrefix].uri;
        for (size_t k = 0; k < m_prefixes.size(); ++k) {
            if (same(m_prefixes[k].name, prefix)) {
                m_lastPrefix = k;
                return &m_prefixes[k].uri;
            }
        }
        return nullptr;
    }

    // Appends an attribute value, checked already, with its references replaced.
    void decodeValue(std::string_view value) {
        const char* p = value.data();
        const char* const end = p + value.size();
        while (p < end) {
            const char* amp =
                static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
            if (!amp) amp = end;
            m_values.append(p, static_cast<size_t>(amp - p));
            if (amp == end) break;
            char utf8[4];
            size_t length = 0;
            const char* after = nullptr;
            entity(amp, end, utf8, length, after);
            m_values.append(utf8, length);
            p = after;
        }
    }

    // Where the decoded value of attribute k ends: where the next decoded one starts, or the end.
    size_t decodedEnd(size_t k, size_t count) const {
        for (size_t j = k + 1; j < count; ++j)
            if (m_attributes[j].decodedAt != kNotDecoded) return m_attributes[j].decodedAt;
        return m_values.size();
    }

    // ---------------------------------------------------------------------------------------
    // libxml2 taking over.

    void startFallback(std::string_view replay) {
        m_fallback = std::make_unique<Fallback>(m_handler);
        if (replay.empty()) return;
        m_fallback->muted = true;
        m_fallback->parser.feed(replay.data(), replay.size(), false);
        m_fallback->muted = false;
    }

    void fallBack(bool last) {
        std::string replay;
        if (m_rootOpen || m_rootClosed) {
            // The prolog and root tag as written, then the open elements, each on its line.
            replay = m_prolog;
            uint64_t line =
                1 + static_cast<uint64_t>(std::count(replay.begin(), replay.end(), '\n'));
            for (size_t k = 1; k < m_depth; ++k) {
                const Open& o = m_open[k];
                if (o.line > line) replay.append(o.line - line, '\n');
                line = std::max(line, o.line);
                replay.push_back('<');
                replay.append(o.name, o.length);
                replay.push_back('>');
            }
            if (m_rootClosed && !m_rootSelfClosed) {
                replay += "</";
                replay.append(m_open[0].name, m_open[0].length);
                replay.push_back('>');
            }
            // Down to the current line. The instruction after makes libxml2 read all of the
            // replay now, unheard: the last tag, and the blanks it would otherwise hold as the
            // start of the text that follows.
            if (m_line > line) replay.append(m_line - line, '\n');
            replay += "<?k?>";
        }
        // libxml2 gets the bytes in the pieces it would have got (its messages on malformed
        // input can depend on where pieces end): all of them from the first byte, or what was
        // carried over and then the new piece.
        const std::string rest = std::move(m_buffer);
        m_buffer.clear();
        std::vector<size_t> pieces;
        size_t at = 0;
        if (m_rootOpen || m_rootClosed) {
            at = m_consumed;
            if (at < m_carried) pieces.push_back(m_carried - at);
            pieces.push_back(rest.size() - std::max(at, m_carried));
        } else {
            pieces = std::move(m_prologPieces);
        }
        m_consumed = 0;
        startFallback(replay);
        for (size_t k = 0; k < pieces.size() && !m_stopped; ++k) {
            m_fallback->parser.feed(rest.data() + at, pieces[k], last && k + 1 == pieces.size());
            at += pieces[k];
        }
    }

    struct Fallback {
        explicit Fallback(Handler& h)
            : handler(h), parser(&Fallback::onStart, &Fallback::onEnd, &Fallback::onText, this) {}
        static Fallback& self(void* context) {
            return *static_cast<Fallback*>(SaxParser::user(context));
        }
        static void onStart(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri,
                            int, const xmlChar**, int attributeCount, int,
                            const xmlChar** attributes) {
            Fallback& f = self(context);
            if (f.muted) return;
            if constexpr (kQualified) {
                f.handler.startElement(XmlName{saxText(uri), saxText(local)},
                                       XmlAttributes(attributes, attributeCount));
            } else {
                f.handler.startElement(saxText(local), XmlAttributes(attributes, attributeCount));
            }
        }
        static void onEnd(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
            Fallback& f = self(context);
            if (f.muted) return;
            if constexpr (kQualified) {
                f.handler.endElement(XmlName{saxText(uri), saxText(local)});
            } else {
                f.handler.endElement(saxText(local));
            }
        }
        static void onText(void* context, const xmlChar* text, int length) {
            Fallback& f = self(context);
            if (!f.muted)
                f.handler.characters(std::string_view(reinterpret_cast<const char*>(text),
                                                      static_cast<size_t>(length)));
        }
        Handler& handler;
        SaxParser parser;
        bool muted = false;
    };

    static constexpr size_t kNotDecoded = SIZE_MAX;
    struct Attribute {
        size_t name;
        size_t nameLength;
        std::string_view value;  // as written
        size_t decodedAt;        // where its value with references replaced is in m_values
        const char* uri;
        std::string_view pending;  // a prefix looked up once the whole tag is read
    };
    static constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

    Handler& m_handler;
    std::unique_ptr<Fallback> m_fallback;
    std::string m_buffer;
    size_t m_consumed = 0;
    std::string m_prolog;                // the bytes up to the end of the root's start tag
    std::vector<size_t> m_prologPieces;  // the sizes of the pieces fed before the root was read
    size_t m_carried = 0;                // bytes of m_buffer carried over from earlier pieces
    Open m_open[kMaxDepth];
    size_t m_depth = 0;
    uint64_t m_line = 1;
    bool m_rootOpen = false;
    bool m_rootClosed = false;
    bool m_rootSelfClosed = false;  // then m_prolog ends the root too
    bool m_defaultDeclared = false;
    bool m_stopped = false;
    std::vector<Prefix> m_prefixes;
    size_t m_lastPrefix = 0;
    std::string m_defaultUri;  // qualified handlers only
    std::string m_values;      // the tag's attribute values that held references, decoded
    // The attributes of the tag being read, as XmlAttributes takes them: local names copied out
    // with a NUL after each, values left in the buffer.
    Attribute m_attributes[kMaxAttributes];
    const unsigned char* m_raw[5 * kMaxAttributes];
    char m_names[512];
};

}  // namespace kestrium::sheets
