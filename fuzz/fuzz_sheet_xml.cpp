// Fuzz target: any bytes as a worksheet part, read by the scan and by libxml2 alone, whole and in
// pieces of a size the first byte picks, once for a handler of local names (the worksheet parts)
// and once for one of qualified names (OpenDocument content, whose scan reads more itself). The
// scan must never crash, and the handler must hear the same elements, attributes and texts, and
// the same error, either way (whether the scan read the part itself or handed it over), save the
// wording noted below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "xml_transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestrium::sheets::XmlScan;
    using kestrium::sheets::test_support::transcribeXml;
    using kestrium::sheets::test_support::XmlNames;
    if (size == 0) return 0;
    const size_t piece = data[0] % 32;  // 0: whole
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const XmlNames names : {XmlNames::Local, XmlNames::Qualified}) {
        const auto fast = transcribeXml(xml, piece, XmlScan::Fast, names);
        const auto slow = transcribeXml(xml, piece, XmlScan::Libxml2Only, names);
        // libxml2 words some errors in malformed input after where its pieces ended (the same bytes
        // fed in other pieces can give "Char 0x0 out of allowed range" or "detected an error in
        // element content"); handing over part way changes where they end. So the messages must
        // match when the scan read alone, when libxml2 read from the first byte, or when the input
        // came whole; otherwise both must fail, or neither.
        const bool sameError =
            fast.error == slow.error || (fast.fellBack && piece != 0 && !fast.error.empty() &&
                                         !slow.error.empty() && !fast.fromFirstByte);
        if (fast.events != slow.events || !sameError) {
            std::fprintf(stderr, "%s names, scan %s:\n%s\n%s\nlibxml2:\n%s\n%s\n",
                         names == XmlNames::Local ? "local" : "qualified",
                         fast.fellBack ? "(handed over)" : "(alone)", fast.events.c_str(),
                         fast.error.c_str(), slow.events.c_str(), slow.error.c_str());
            std::abort();
        }
    }
    return 0;
}
