#include "merge_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "counting/unicode_text.h"
#include "piped_input.h"
#include "tsv_field.h"

namespace kestrium::cli {

namespace {

constexpr std::string_view kHeader = "phrase\twords\tfrequency\trows\tfiles";

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw PartError("cannot merge '" + name + "': " + why);
}

// A count as the lists write it: decimal digits only, no sign, no leading zero.
bool parseNumber(std::string_view text, uint64_t& n) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size();
}

// Whether lower-casing, as a count does, leaves `text` (valid UTF-8) as it is. ASCII text, nearly
// every phrase, needs no more than a look for A to Z.
bool isLowerCase(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') return false;
        ascii &= static_cast<unsigned char>(c) < 0x80;
    }
    return ascii || toLowerCase(text) == text;
}

// The map's key of a phrase of a group: the group's length, the group, the phrase, so that no
// group and phrase can make another's key.
std::string groupKey(std::string_view group, std::string_view phrase) {
    std::string key = std::to_string(group.size());
    key.push_back(':');
    key.append(group);
    key.append(phrase);
    return key;
}

}  // namespace

// Reads one part line by line into the merger's map, and undoes what it added when a line is
// refused.
class PartMerger::PartReader {
public:
    PartReader(PartMerger& merger, const std::string& name)
        : m_merger(merger), m_name(name), m_part(merger.m_parts + 1) {}

    ~PartReader() {
        if (!m_done) undo();
    }

    // Hands on the complete lines of `bytes`, keeping a line cut at its end for the next piece.
    void feed(std::string_view bytes) {
        m_empty = m_empty && bytes.empty();
        while (!bytes.empty()) {
            const size_t eol = bytes.find('\n');
            if (eol == std::string_view::npos) {
                keepPending(bytes);
                return;
            }
            if (m_pending.empty()) {
                checkLength(eol);
                line(bytes.substr(0, eol));
            } else {
                keepPending(bytes.substr(0, eol));
                line(m_pending);
                m_pending.clear();
            }
            ++m_line;
            bytes.remove_prefix(eol + 1);
        }
    }

    // The end of the part: its last line, and the part taken into the merge.
    void finish() {
        if (m_empty) refuse(m_name, "the file is empty");
        // A last line without its line end is whole all the same.
        if (!m_pending.empty()) line(m_pending);
        m_merger.m_parts = m_part;
        m_done = true;
    }

private:
    void checkLength(size_t length) const {
        if (length > kMaxLineBytes)
            refuseLine("the line is longer than " + byteCountText(kMaxLineBytes));
    }

    void keepPending(std::string_view bytes) {
        checkLength(m_pending.size() + bytes.size());
        m_pending.append(bytes);
    }

    [[noreturn]] void refuseLine(const std::string& why) const {
        refuse(m_name, "line " + std::to_string(m_line) + ": " + why);
    }

    void line(std::string_view text) {
        // CR LF line ends are taken as LF; any other CR is no part of what a count writes.
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (m_line == 1) return header(text);
        if (text.empty()) refuseLine("the line is blank");
        if (text.find('\r') != std::string_view::npos)
            refuseLine("the line holds a carriage return (CR) before its end");
        // A part of a count by group: the group first, then the line of a plain part.
        m_group.clear();
        if (m_merger.m_grouped) {
            const size_t tab = text.find('\t');
            if (tab == std::string_view::npos || !readTsvField(text.substr(0, tab), m_group))
                refuseLine("the line does not start with its group");
            text.remove_prefix(tab + 1);
        }
        // The phrase, the four numbers, then the sums.
        const size_t expected = 5 + m_merger.m_sumNames.size();
        std::vector<std::string_view>& fields = m_fields;
        fields.clear();
        for (std::string_view rest = text;;) {
            const size_t end = rest.find('\t');
            if (fields.size() <= expected) fields.push_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        if (fields.size() != expected) {
            if (expected == 5)
                refuseLine(
                    "the line has not the five fields phrase, words, frequency, rows and files");
            refuseLine("the line has not the " + std::to_string(expected) +
                       " fields of the header: phrase, words, frequency, rows, files and the sums");
        }
        // Written with TAB, CR, LF and backslash escaped, as every TSV of the program is.
        m_phrase.clear();
        if (!readTsvField(fields[0], m_phrase))
            refuseLine("the phrase holds a backslash that is not one of \\t, \\r, \\n and \\\\");
        const std::string_view phrase = m_phrase;
        uint64_t numbers[4];
        static const char* const kNames[4] = {"words", "frequency", "rows", "files"};
        for (int i = 0; i < 4; ++i) {
            if (!parseNumber(fields[i + 1], numbers[i]))
                refuseLine(std::string(kNames[i]) + " '" + shownText(fields[i + 1]) +
                           "' is not a whole number");
        }
        if (phrase.empty() || phrase.front() == ' ' || phrase.back() == ' ' ||
            phrase.find("  ") != std::string_view::npos ||
            phrase.find("\r\n") != std::string_view::npos)
            refuseLine("the phrase is not words separated by single spaces");
        if (phrase.find('\t') != std::string_view::npos)
            refuseLine("the phrase holds a TAB, which separates words");
        // A count lists its phrases as valid UTF-8, lower-cased by the same rule as here.
        if (!isValidUtf8(phrase)) refuseLine("the phrase is not valid UTF-8");
        if (!isLowerCase(phrase))
            refuseLine("the phrase is not in lower case, as a count lists it");
        const uint64_t words =
            1 + static_cast<uint64_t>(std::count(phrase.begin(), phrase.end(), ' '));
        if (numbers[0] != words)
            refuseLine("the phrase has " + std::to_string(words) + " words, not " +
                       std::to_string(numbers[0]));
        if (numbers[1] < 1 || numbers[2] < 1 || numbers[3] < 1 || numbers[2] > numbers[1] ||
            numbers[3] > numbers[2])
            refuseLine(
                "the counts do not fit together: a phrase is in at least one file, in no more "
                "files than rows and in no more rows than its frequency");
        // Sums as a count writes them: plain decimals, added exactly.
        m_sums.clear();
        for (size_t i = 0; i < m_merger.m_sumNames.size(); ++i) {
            const std::optional<Decimal> sum = Decimal::fromPlainText(fields[5 + i]);
            if (!sum)
                refuseLine(shownText(m_merger.m_sumNames[i]) + " '" + shownText(fields[5 + i]) +
                           "' is not a plain decimal number");
            m_sums.push_back(*sum);
        }
        add(phrase, static_cast<int>(words), numbers[1], numbers[2], numbers[3]);
    }

    void header(std::string_view text) {
        // A byte order mark, which editors may put before the text.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        // Parts of counts by group and parts of plain counts list different things: a phrase of a
        // group would be added to the phrase of all the rows.
        const bool grouped = text.starts_with("group\t");
        if (grouped) text.remove_prefix(6);
        if (m_merger.m_groupedKnown && grouped != m_merger.m_grouped)
            refuse(m_name, grouped ? "it is a count by group, and '" + m_merger.m_groupedFrom +
                                         "' is not: merge parts counted alike"
                                   : "it is not a count by group, and '" +
                                         m_merger.m_groupedFrom + "' is: merge parts counted alike");
        if (!m_merger.m_groupedKnown) {
            m_merger.m_grouped = grouped;
            m_merger.m_groupedKnown = true;
            m_merger.m_groupedFrom = m_name;
            m_setGrouped = true;
        }
        if (text.starts_with(kHeader) &&
            (text.size() == kHeader.size() || text[kHeader.size()] == '\t'))
            return sumNames(text.substr(kHeader.size()));
        if (text == "phrase\twords\tfrequency")
            refuse(m_name, "it has no rows and files columns: count the part with --range");
        refuse(m_name,
               "the first line is not the header 'phrase<TAB>words<TAB>frequency<TAB>rows"
               "<TAB>files' of a --range count in TSV");
    }

    // The names of the summed columns after `files`, each with a TAB before it: every part must
    // sum the same columns in the same order, or its sums would be added to others.
    void sumNames(std::string_view text) {
        std::vector<std::string> names;
        while (!text.empty()) {
            text.remove_prefix(1);
            const size_t end = std::min(text.find('\t'), text.size());
            std::string name;
            if (!readTsvField(text.substr(0, end), name))
                refuse(m_name,
                       "the name of a summed column holds a backslash that is not one "
                       "of \\t, \\r, \\n and \\\\");
            names.push_back(std::move(name));
            text.remove_prefix(end);
        }
        if (m_merger.m_sumNamesKnown) {
            if (names != m_merger.m_sumNames)
                refuse(m_name, "it sums other columns (" + listed(names) + ") than '" +
                                   m_merger.m_sumNamesFrom + "' (" + listed(m_merger.m_sumNames) +
                                   ")");
            return;
        }
        m_merger.m_sumNames = std::move(names);
        m_merger.m_sumNamesFrom = m_name;
        m_merger.m_sumNamesKnown = true;
        m_setSumNames = true;
    }

    static std::string listed(const std::vector<std::string>& names) {
        if (names.empty()) return "none";
        std::string out;
        for (const std::string& name : names) {
            if (!out.empty()) out += ", ";
            out += shownText(name);
        }
        return out;
    }

    void add(std::string_view phrase, int words, uint64_t frequency, uint64_t rows,
             uint64_t files) {
        auto [it, created] = m_merger.m_phrases.try_emplace(
            m_merger.m_grouped ? groupKey(m_group, phrase) : std::string(phrase));
        Counts& c = it->second;
        if (c.lastPart == m_part)
            refuseLine("the phrase '" + shownText(phrase) + "' is listed twice" +
                       (m_merger.m_grouped ? " in the group '" + shownText(m_group) + "'" : ""));
        // Checked before anything changes: a sum past 2^64 - 1 would wrap to a small number.
        uint64_t sums[3];
        if (__builtin_add_overflow(c.frequency, frequency, &sums[0]) ||
            __builtin_add_overflow(c.rows, rows, &sums[1]) ||
            __builtin_add_overflow(c.files, files, &sums[2])) {
            if (created) m_merger.m_phrases.erase(it);
            refuseLine("the phrase '" + shownText(phrase) +
                       "' is counted too often to add up: its sums would pass " +
                       std::to_string(UINT64_MAX));
        }
        if (c.sums.empty()) c.sums.resize(m_sums.size());
        for (size_t i = 0; i < m_sums.size(); ++i) {
            if (!m_sums[i].add(c.sums[i])) {
                if (created) m_merger.m_phrases.erase(it);
                refuseLine("the phrase '" + shownText(phrase) + "' sums more " +
                           shownText(m_merger.m_sumNames[i]) + " than can be held exactly");
            }
        }
        m_changes.push_back({&*it, created, created ? Counts{} : c});
        c.sums.swap(m_sums);
        c.words = words;
        c.frequency = sums[0];
        c.rows = sums[1];
        c.files = sums[2];
        c.lastPart = m_part;
    }

    void undo() {
        if (m_setGrouped) {
            m_merger.m_grouped = false;
            m_merger.m_groupedKnown = false;
            m_merger.m_groupedFrom.clear();
        }
        if (m_setSumNames) {
            m_merger.m_sumNames.clear();
            m_merger.m_sumNamesFrom.clear();
            m_merger.m_sumNamesKnown = false;
        }
        for (auto change = m_changes.rbegin(); change != m_changes.rend(); ++change) {
            if (change->created) {
                m_merger.m_phrases.erase(change->entry->first);
            } else {
                change->entry->second = change->before;
            }
        }
    }

    PartMerger& m_merger;
    const std::string& m_name;
    const size_t m_part;
    size_t m_line = 1;
    bool m_empty = true;
    bool m_done = false;
    std::string m_pending;                   // the start of a line cut at the end of a piece
    std::string m_phrase;                    // the phrase of the current line, unescaped
    std::string m_group;                     // its group, in a part of a count by group
    bool m_setGrouped = false;               // the part is the first to say whether it is
    std::vector<std::string_view> m_fields;  // the current line's fields
    std::vector<Decimal> m_sums;             // its sums, then the phrase's new totals
    bool m_setSumNames = false;              // the part is the first to name the summed columns
    std::vector<Change> m_changes;
};

void PartMerger::addFile(const std::filesystem::path& path, const std::string& name) {
    const bool standardInput = path == "-";
    if (standardInput && m_standardInputRead)
        refuse(name, "standard input was read already: it can be read only once");
    int fd = STDIN_FILENO;
    if (!standardInput) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) refuse(name, std::strerror(errno));
    } else {
        m_standardInputRead = true;
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) refuse(name, std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        refuse(name, "it is a folder: --merge takes the lists that counts wrote");
    // A pipe gives its bytes once: named again (as "-" and /dev/stdin), it would seem empty.
    if (S_ISFIFO(status.st_mode) && !m_readPipes.insert({status.st_dev, status.st_ino}).second)
        refuse(name, "the pipe was read already: it can be read only once");
    // A file is read to its end; standard input and pipes up to the bound, as a count reads them.
    const uint64_t limit = standardInput || !S_ISREG(status.st_mode) ? m_inputLimit : UINT64_MAX;

    PartReader reader(*this, name);
    std::string buffer(size_t{1} << 16, '\0');
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            refuse(name, standardInput ? std::string("standard input cannot be read (") +
                                             std::strerror(errno) + ")"
                                       : std::string(std::strerror(errno)));
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        if (total > limit) {
            refuse(name, "it holds more than the " + byteCountText(limit) +
                             " read from a pipe; save it to a file and name the file, or raise "
                             "--input-limit");
        }
        reader.feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    reader.finish();
}

void PartMerger::addText(std::string_view text, const std::string& name) {
    PartReader reader(*this, name);
    reader.feed(text);
    reader.finish();
}

std::vector<ResultRow> PartMerger::takeRows(std::vector<std::string>* groups) {
    std::vector<ResultRow> rows;
    rows.reserve(m_phrases.size());
    for (auto it = m_phrases.begin(); it != m_phrases.end();) {
        auto node = m_phrases.extract(it++);
        Counts& c = node.mapped();
        std::string phrase = std::move(node.key());
        if (m_grouped) {
            const size_t colon = phrase.find(':');
            const size_t length = std::stoull(phrase.substr(0, colon));
            if (groups) groups->push_back(phrase.substr(colon + 1, length));
            phrase.erase(0, colon + 1 + length);
        }
        rows.push_back({std::move(phrase), c.words, c.frequency, c.rows, c.files, std::move(c.sums)});
    }
    return rows;
}

}  // namespace kestrium::cli
