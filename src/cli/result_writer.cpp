/*
 * Formats result rows as TSV, CSV or JSON into a buffer that goes to the sink callback each time
 * it passes about a megabyte; the constructor writes the header and finish() writes what is left
 * and closes the list. Rows can be formatted in pieces: a writer made by following() copies the
 * lead's columns and group, writes no header, gives every JSON row its leading comma, and keeps
 * its full buffers in m_held instead of sinking them. The lead's append() then sinks its own
 * buffer followed by the held chunks, so rows come out in the order of the append() calls, and
 * finish() is called on the lead last.
 */
#include "result_writer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "results/csv_text.h"
#include "tsv_field.h"

namespace kestrium::cli {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The switch tests the plain char, but the range check uses the unsigned byte: bytes 0x80
        // and above (UTF-8) would be negative as a signed char, and this keeps them out of the
        // escape and copies them as they are.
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

ResultWriter::ResultWriter(Sink sink, OutputFormat format, bool range,
                           std::vector<std::string> extra, bool grouped)
    : m_sink(std::move(sink)),
      m_format(format),
      m_range(range),
      m_grouped(grouped),
      m_extra(std::move(extra)) {
    // A buffer is handed on only after it reaches kChunkBytes, so it can run past that by one row;
    // the extra room keeps a typical last row from reallocating.
    m_buffer.reserve(kChunkBytes + 4096);
    switch (m_format) {
        case OutputFormat::Tsv:
            if (m_grouped) m_buffer.append("group\t");
            m_buffer.append(m_range ? "phrase\twords\tfrequency\trows\tfiles"
                                    : "phrase\twords\tfrequency");
            for (const std::string& name : m_extra) {
                m_buffer.push_back('\t');
                appendTsvField(m_buffer, name);
            }
            m_buffer.push_back('\n');
            break;
        case OutputFormat::Csv:
            if (m_grouped) m_buffer.append("group,");
            m_buffer.append(m_range ? "phrase,words,frequency,rows,files"
                                    : "phrase,words,frequency");
            for (const std::string& name : m_extra) m_buffer += "," + results::csvField(name);
            m_buffer.append("\r\n");
            break;
        case OutputFormat::Json:
            m_buffer.push_back('[');
            break;
    }
}

// m_sink is left empty: a following writer's bytes reach output only through the lead's append().
ResultWriter::ResultWriter(Following, const ResultWriter& lead)
    : m_format(lead.m_format),
      m_range(lead.m_range),
      m_grouped(lead.m_grouped),
      m_group(lead.m_group),
      m_extra(lead.m_extra),
      m_follows(true) {
    m_buffer.reserve(kChunkBytes + 4096);
}

ResultWriter ResultWriter::following() const {
    return ResultWriter(Following{}, *this);
}

void ResultWriter::append(ResultWriter& later) {
    // The unfinished buffer joins the held chunks so all of them go out in one ordered pass; the
    // moved-from string is cleared because its contents are unspecified.
    later.m_held.push_back(std::move(later.m_buffer));
    later.m_buffer.clear();
    // Rows were formatted as if some came before them; when none did, the first loses its comma.
    bool first = m_rows == 0 && later.m_rows > 0;
    // The lead's own buffered rows must reach the sink before any of later's rows.
    if (!m_buffer.empty()) m_sink(m_buffer);
    m_buffer.clear();
    for (std::string& bytes : later.m_held) {
        std::string_view rows = bytes;
        if (first && !rows.empty()) {
            // Only JSON rows carry a leading separator: a follower's first row starts ",\n {", and
            // dropping the comma leaves "\n {", exactly what a first row of the lead would have
            // written.
            if (m_format == OutputFormat::Json) rows.remove_prefix(1);
            first = false;
        }
        if (!rows.empty()) m_sink(rows);
        // Swapping with an empty string frees each chunk's memory as soon as it is sunk, rather
        // than keeping every chunk until the loop ends.
        std::string().swap(bytes);
    }
    later.m_held.clear();
    // The counts move so that finish() knows whether rows were written and a later append() knows
    // whether a comma is still needed.
    m_rows += later.m_rows;
    later.m_rows = 0;
}

void ResultWriter::handOn() {
    if (m_follows) {
        // The moved-out buffer needs a fresh reservation; the sink branch below keeps its capacity
        // through clear().
        m_held.push_back(std::move(m_buffer));
        m_buffer = std::string();
        m_buffer.reserve(kChunkBytes + 4096);
    } else {
        m_sink(m_buffer);
        m_buffer.clear();
    }
}

void ResultWriter::appendNumber(uint64_t n) {
    // The largest uint64_t has 20 digits, so 24 bytes always suffice and to_chars cannot fail
    // here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    m_buffer.append(digits, static_cast<size_t>(end - digits));
}

void ResultWriter::add(std::string_view phrase, int words, uint64_t frequency) {
    add(phrase, words, frequency, 0, 0);
}

void ResultWriter::add(std::string_view phrase, int words, uint64_t frequency, uint64_t rows,
                       uint64_t files) {
    add(phrase, words, frequency, rows, files, nullptr);
}

void ResultWriter::add(std::string_view phrase, int words, uint64_t frequency, uint64_t rows,
                       uint64_t files, const std::optional<std::string>* extra) {
    // When extra is not null it must point to m_extra.size() values, one per column name given to
    // the constructor.
    const size_t extras = extra ? m_extra.size() : 0;
    switch (m_format) {
        case OutputFormat::Tsv:
            if (m_grouped) {
                appendTsvField(m_buffer, m_group);
                m_buffer.push_back('\t');
            }
            appendTsvField(m_buffer, phrase);
            m_buffer.push_back('\t');
            appendNumber(static_cast<uint64_t>(words));
            m_buffer.push_back('\t');
            appendNumber(frequency);
            if (m_range) {
                m_buffer.push_back('\t');
                appendNumber(rows);
                m_buffer.push_back('\t');
                appendNumber(files);
            }
            for (size_t i = 0; i < extras; ++i) {
                m_buffer.push_back('\t');
                // Values are appended unescaped: they are the plain decimals the header describes,
                // which hold no tab, comma or quote.
                if (extra[i]) m_buffer += *extra[i];
            }
            m_buffer.push_back('\n');
            break;
        case OutputFormat::Csv:
            if (m_grouped) m_buffer += results::csvField(m_group) + ",";
            m_buffer += results::csvField(phrase);
            m_buffer.push_back(',');
            appendNumber(static_cast<uint64_t>(words));
            m_buffer.push_back(',');
            appendNumber(frequency);
            if (m_range) {
                m_buffer.push_back(',');
                appendNumber(rows);
                m_buffer.push_back(',');
                appendNumber(files);
            }
            for (size_t i = 0; i < extras; ++i) {
                m_buffer.push_back(',');
                if (extra[i]) m_buffer += *extra[i];
            }
            m_buffer += "\r\n";
            break;
        case OutputFormat::Json:
            // Every row but the lead's first is preceded by a comma; a follower always writes it
            // and append() removes it when the follower's rows come first.
            m_buffer += m_rows || m_follows ? ",\n " : "\n ";
            m_buffer += "{";
            if (m_grouped) m_buffer += "\"group\": " + jsonString(m_group) + ", ";
            m_buffer += "\"phrase\": ";
            m_buffer += jsonString(phrase);
            m_buffer += ", \"words\": ";
            appendNumber(static_cast<uint64_t>(words));
            m_buffer += ", \"frequency\": ";
            appendNumber(frequency);
            if (m_range) {
                m_buffer += ", \"rows\": ";
                appendNumber(rows);
                m_buffer += ", \"files\": ";
                appendNumber(files);
            }
            // Plain decimals are JSON numbers as they stand: no exponent, no float on the way.
            for (size_t i = 0; i < extras; ++i) {
                m_buffer += ", " + jsonString(m_extra[i]) + ": ";
                m_buffer += extra[i] ? *extra[i] : std::string("null");
            }
            m_buffer.push_back('}');
            break;
    }
    ++m_rows;
    // The size is checked once per row, so a chunk passes kChunkBytes by at most one row.
    if (m_buffer.size() >= kChunkBytes) handOn();
}

void ResultWriter::finish() {
    // With rows the bracket goes on its own line ("[\n {...}\n]\n"); with none the output is
    // "[]\n".
    if (m_format == OutputFormat::Json) m_buffer += m_rows ? "\n]\n" : "]\n";
    m_sink(m_buffer);
    m_buffer.clear();
}

}  // namespace kestrium::cli
