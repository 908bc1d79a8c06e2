#include "result_writer.h"

#include <cstdio>

namespace kestrium::cli {

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

void writeResults(std::ostream& out, const std::vector<ResultRow>& rows, OutputFormat format) {
    switch (format) {
        case OutputFormat::Tsv:
            out << "phrase\twords\tfrequency\n";
            for (const ResultRow& r : rows) out << r.phrase << '\t' << r.words << '\t' << r.frequency << '\n';
            break;
        case OutputFormat::Csv:
            out << "phrase,words,frequency\r\n";
            for (const ResultRow& r : rows) {
                out << csvField(r.phrase) << ',' << r.words << ',' << r.frequency << "\r\n";
            }
            break;
        case OutputFormat::Json:
            out << '[';
            for (size_t i = 0; i < rows.size(); ++i) {
                out << (i ? ",\n " : "\n ") << "{\"phrase\": " << jsonString(rows[i].phrase)
                    << ", \"words\": " << rows[i].words << ", \"frequency\": " << rows[i].frequency << '}';
            }
            out << (rows.empty() ? "]\n" : "\n]\n");
            break;
    }
}

}  // namespace kestrium::cli
