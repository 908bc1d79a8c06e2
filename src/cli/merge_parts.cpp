#include "merge_parts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace kestrium::cli {

namespace {

constexpr std::string_view kHeader = "phrase\twords\tfrequency\trows\tfiles";

struct Record {
    std::string_view phrase;
    int words;
    uint64_t frequency;
    uint64_t rows;
    uint64_t files;
};

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw PartError("cannot merge '" + name + "': " + why);
}

[[noreturn]] void refuseLine(const std::string& name, size_t line, const std::string& why) {
    refuse(name, "line " + std::to_string(line) + ": " + why);
}

// A count as the lists write it: decimal digits only, no sign, no leading zero.
bool parseNumber(std::string_view text, uint64_t& n) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size();
}

// Reads and checks every line of a part before any of it is used.
std::vector<Record> parse(std::string_view text, const std::string& name) {
    if (text.empty()) refuse(name, "the file is empty");
    const size_t headerEnd = text.find('\n');
    const std::string_view header = text.substr(0, headerEnd);
    if (header != kHeader) {
        if (header == "phrase\twords\tfrequency")
            refuse(name, "it has no rows and files columns: count the part with --range");
        refuse(name,
               "the first line is not the header 'phrase<TAB>words<TAB>frequency<TAB>rows"
               "<TAB>files' of a --range count in TSV");
    }
    if (headerEnd == std::string_view::npos) refuse(name, "the file ends within its first line");
    std::vector<Record> records;
    size_t at = headerEnd + 1;
    size_t line = 2;
    while (at < text.size()) {
        // A word may hold a lone CR or LF, so a phrase runs to the first TAB, which no phrase
        // holds; the four numbers follow on the same line.
        const size_t tab = text.find('\t', at);
        const size_t eol = tab == std::string_view::npos ? tab : text.find('\n', tab);
        if (eol == std::string_view::npos) {
            if (text.back() == '\n')
                refuseLine(name, line,
                           "the line has not the five fields phrase, words, frequency, "
                           "rows and files");
            refuseLine(name, line, "the file ends within a line");
        }
        const std::string_view phrase = text.substr(at, tab - at);
        const size_t lines =
            1 + static_cast<size_t>(std::count(phrase.begin(), phrase.end(), '\n'));
        // A line without the TABs runs on into the next ones: whatever else seems wrong, that is
        // what to say.
        auto bad = [&](const std::string& why) {
            refuseLine(name, line,
                       lines > 1 ? "the line has not the five fields phrase, words, "
                                   "frequency, rows and files"
                                 : why);
        };
        std::string_view rest = text.substr(tab + 1, eol - tab - 1);
        std::string_view fields[4];
        int found = 0;
        bool extra = false;  // a TAB after the fourth number
        while (found < 4) {
            const size_t end = rest.find('\t');
            fields[found++] = rest.substr(0, end);
            if (end == std::string_view::npos) {
                rest = {};
                break;
            }
            rest = rest.substr(end + 1);
            extra = found == 4;
        }
        if (found != 4 || extra)
            bad("the line has not the five fields phrase, words, frequency, rows and files");
        uint64_t numbers[4];
        static const char* const kNames[4] = {"words", "frequency", "rows", "files"};
        for (int i = 0; i < 4; ++i) {
            if (!parseNumber(fields[i], numbers[i]))
                bad(std::string(kNames[i]) + " '" + std::string(fields[i]) +
                    "' is not a whole number");
        }
        if (phrase.empty() || phrase.front() == ' ' || phrase.back() == ' ' ||
            phrase.find("  ") != std::string_view::npos)
            bad("the phrase is not words separated by single spaces");
        const uint64_t words =
            1 + static_cast<uint64_t>(std::count(phrase.begin(), phrase.end(), ' '));
        if (numbers[0] != words)
            bad("the phrase has " + std::to_string(words) + " words, not " +
                std::to_string(numbers[0]));
        if (numbers[1] < 1 || numbers[2] < 1 || numbers[3] < 1 || numbers[2] > numbers[1] ||
            numbers[3] > numbers[2])
            bad("the counts do not fit together: a phrase is in at least one file, in no more "
                "files than rows and in no more rows than its frequency");
        records.push_back({phrase, static_cast<int>(words), numbers[1], numbers[2], numbers[3]});
        at = eol + 1;
        line += lines;
    }
    return records;
}

}  // namespace

void PartMerger::addFile(const std::filesystem::path& path, const std::string& name) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) refuse(name, "standard input cannot be read");
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) refuse(name, std::strerror(errno));
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad()) refuse(name, std::strerror(errno));
        text = std::move(bytes).str();
    }
    addText(text, name);
}

void PartMerger::addText(std::string_view text, const std::string& name) {
    const std::vector<Record> records = parse(text, name);
    const size_t part = ++m_parts;
    // Undoes what this part added, when a phrase shows up in it twice.
    auto undo = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const auto it = m_phrases.find(std::string(records[i].phrase));
            Counts& c = it->second;
            c.frequency -= records[i].frequency;
            c.rows -= records[i].rows;
            c.files -= records[i].files;
            c.lastPart = 0;
            if (c.frequency == 0) m_phrases.erase(it);
        }
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        Counts& c = m_phrases[std::string(r.phrase)];
        if (c.lastPart == part) {
            undo(i);
            throw PartError("cannot merge '" + name + "': the phrase '" + std::string(r.phrase) +
                            "' is listed twice");
        }
        c.words = r.words;
        c.frequency += r.frequency;
        c.rows += r.rows;
        c.files += r.files;
        c.lastPart = part;
    }
}

std::vector<ResultRow> PartMerger::takeRows() {
    std::vector<ResultRow> rows;
    rows.reserve(m_phrases.size());
    for (auto it = m_phrases.begin(); it != m_phrases.end();) {
        auto node = m_phrases.extract(it++);
        const Counts& c = node.mapped();
        rows.push_back({std::move(node.key()), c.words, c.frequency, c.rows, c.files});
    }
    return rows;
}

}  // namespace kestrium::cli
