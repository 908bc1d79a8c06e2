// Merging partial counts: the TSV lists of `--min-frequency 1 --range` counts of disjoint sets of
// files, summed phrase by phrase into the list one count of all the files would have made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counting/result_row.h"

namespace kestrium::cli {

// A part that cannot be read or is not such a list: what() names the file, the line when there
// is one, and what is wrong.
class PartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sums the parts in one map from a phrase's text to its counts: memory grows with the number of
// distinct phrases of all the parts together (their text and about 100 bytes each, more with sums),
// as a count of all the files would hold them. A part is read line by line as it is added: besides
// the map, only what undoes the part when a later line of it is refused is held (about 80 bytes a
// line).
class PartMerger {
public:
    // The longest line a part may have: far more than any phrase a count lists.
    static constexpr size_t kMaxLineBytes = size_t{1} << 20;

    // The most read from standard input or a pipe (files are read to their end).
    void setInputLimit(uint64_t bytes) { m_inputLimit = bytes; }

    // Adds the part at `path` ("-": standard input), named `name` in messages. A part that is not
    // a whole list of the kind above is refused with a PartError and adds nothing.
    void addFile(const std::filesystem::path& path, const std::string& name);
    void addText(std::string_view text, const std::string& name);

    // The names of the columns the parts sum (the header's names after `files`), the same in
    // every part taken; empty when they sum none.
    const std::vector<std::string>& sumNames() const { return m_sumNames; }

    // Whether the parts are counts by group (their lines start with the group).
    bool grouped() const { return m_grouped; }
    // Every phrase with its summed counts (and sums, in sumNames()' order), in no particular
    // order; with parts by group, each row's group in `groups`, beside the rows.
    std::vector<ResultRow> takeRows(std::vector<std::string>* groups = nullptr);

private:
    struct Counts {
        int words = 0;
        uint64_t frequency = 0;
        uint64_t rows = 0;
        uint64_t files = 0;
        size_t lastPart = 0;  // 1 + the index of the last part that held the phrase
        std::vector<Decimal> sums;
    };
    using Entry = std::pair<const std::string, Counts>;
    // What a part changed, so that a part refused halfway adds nothing: the entry, and its
    // counts before the part (none when the part created it).
    struct Change {
        Entry* entry;
        bool created;
        Counts before;
    };
    class PartReader;

    std::unordered_map<std::string, Counts> m_phrases;
    size_t m_parts = 0;
    uint64_t m_inputLimit = UINT64_MAX;
    bool m_standardInputRead = false;
    std::set<std::pair<uint64_t, uint64_t>> m_readPipes;  // device and inode of each pipe read
    std::vector<std::string> m_sumNames;
    std::string m_sumNamesFrom;    // the part that named them first
    bool m_sumNamesKnown = false;  // a part's header has named them (maybe none)
    bool m_grouped = false;        // the parts are counts by group
    bool m_groupedKnown = false;
    std::string m_groupedFrom;     // the part that said so first
};

}  // namespace kestrium::cli
