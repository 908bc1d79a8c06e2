#include "result_writer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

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
        case OutputFormat::Tsv: {
            // Millions of rows: built in a buffer and written a megabyte at a time.
            std::string buffer = "phrase\twords\tfrequency\n";
            buffer.reserve(size_t{1} << 20);
            char digits[24];
            auto appendNumber = [&](uint64_t n) {
                const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
                buffer.append(digits, static_cast<size_t>(end - digits));
            };
            for (const ResultRow& r : rows) {
                buffer += r.phrase;
                buffer.push_back('\t');
                appendNumber(static_cast<uint64_t>(r.words));
                buffer.push_back('\t');
                appendNumber(r.frequency);
                buffer.push_back('\n');
                if (buffer.size() >= (size_t{1} << 20)) {
                    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                    buffer.clear();
                }
            }
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            break;
        }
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
