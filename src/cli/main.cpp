// kestrium-count: counts the phrases of spreadsheet and text files from the command line, with
// the same cleaning, phrases and order as the window.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "counting/keyness.h"
#include "counting/phrase_filters.h"
#include "counting/phrase_length_set.h"
#include "counting/result_order.h"
#include "counting/unicode_text.h"
#include "filelist/file_attributes.h"
#include "filelist/folder_scan.h"
#include "results/safe_file.h"
#include "run/column_sink.h"
#include "run/count_files.h"
#include "run/occurrence_finder.h"
#include "input_checks.h"
#include "merge_parts.h"
#include "options.h"
#include "result_columns.h"
#include "piped_input.h"
#include "result_writer.h"
#include "tsv_field.h"

namespace {

using namespace kestrium;
namespace fs = std::filesystem;

// The options as given, and what the messages and the text dump call each path (the user's name
// for a piped input).
struct Options : cli::Options {
    std::vector<std::string> names;
};

// Reports failures as they happen and, on a terminal, the progress of the count.
class ConsoleObserver : public run::CountObserver {
public:
    ConsoleObserver(size_t files, bool progress) : m_files(files), m_progress(progress) {}

    void fileFailed(size_t, const sheets::ReadError& error) override { report(error.what()); }
    // A sheet without the columns asked for is told, and is no failure: workbooks often hold a
    // sheet of notes or a pivot beside the data.
    void sheetSkipped(size_t, const sheets::ReadError& error) override {
        report(error.what(), false);
    }
    void sheetFailed(size_t, const sheets::ReadError& error) override { report(error.what()); }
    void fileWarning(size_t, const sheets::ReadError& warning) override { warn(warning.what()); }
    void rowsRead(size_t, const fs::path&, uint64_t) override {
        if (!m_progress) return;
        std::lock_guard lock(m_mutex);
        m_rows += 1000;
        show(false);
    }
    void fileDone(size_t, uint64_t rows) override {
        std::lock_guard lock(m_mutex);
        ++m_done;
        m_rows += rows % 1000;
        if (m_progress) show(true);
    }
    void finish() {
        if (m_progress && m_shown) std::cerr << "\n";
    }
    bool failed() const { return m_failed; }

private:
    void report(const std::string& message, bool failure = true) {
        std::lock_guard lock(m_mutex);
        if (m_shown) std::cerr << "\n";
        m_shown = false;
        std::cerr << "kestrium-count: " << message << "\n";
        if (failure) m_failed = true;
    }
    // Told as a failure is, but the run's status stays as it is.
    void warn(const std::string& message) {
        std::lock_guard lock(m_mutex);
        if (m_shown) std::cerr << "\n";
        m_shown = false;
        std::cerr << "kestrium-count: " << message << "\n";
    }
    void show(bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(200)) return;
        m_last = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double rate = seconds > 0 ? static_cast<double>(m_rows) / seconds : 0.0;
        std::fprintf(stderr, "\rfiles %zu/%zu, %llu rows, %.0f rows/s   ", m_done, m_files,
                     static_cast<unsigned long long>(m_rows), rate);
        m_shown = true;
    }

    std::mutex m_mutex;
    size_t m_files;
    size_t m_done = 0;
    uint64_t m_rows = 0;
    bool m_progress;
    bool m_shown = false;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
};

// The files to count: a folder stands for the files the folder scan finds in it and below it; any
// other path is taken as it is. Folders that cannot be listed are reported and passed over.
std::vector<fs::path> expandFolders(const Options& options) {
    std::vector<fs::path> files;
    for (const fs::path& path : options.paths) {
        if (!filelist::IsFolder(path.string())) {
            files.push_back(path);
            continue;
        }
        const filelist::ScanResult scan = filelist::scanFolder(path.string(), options.pattern);
        for (const filelist::UnlistedFolder& folder : scan.unlisted) {
            std::cerr << "kestrium-count: cannot list folder '" << folder.path
                      << "': " << std::strerror(folder.error) << "\n";
        }
        files.insert(files.end(), scan.files.begin(), scan.files.end());
    }
    return files;
}

// Prints the text the counter sees: for each file its sheets, each as a line "# sheet: NAME"
// followed by its rows (cells joined by TAB).
int dumpText(const Options& options) {
    bool failed = false;
    std::ios::sync_with_stdio(false);
    for (size_t i = 0; i < options.paths.size(); ++i) {
        const fs::path& path = options.paths[i];
        if (options.paths.size() > 1) std::cout << "# file: " << options.names[i] << "\n";
        try {
            struct Print : sheets::SheetSink {
                bool& failed;
                uint64_t last = 0;
                explicit Print(bool& failed) : failed(failed) {}
                bool beginSheet(const std::string& name, int, uint64_t) override {
                    std::cout << "# sheet: " << name << "\n";
                    last = 0;
                    return true;
                }
                // Rows a sheet skips are shown as empty lines, so that line n of a sheet's text
                // is its row n.
                bool row(const sheets::Row& row) override {
                    for (; last + 1 < row.number; ++last) std::cout << '\n';
                    last = std::max(last, row.number);
                    std::cout << row.text << '\n';
                    return true;
                }
                void sheetFailed(const sheets::ReadError& e) override {
                    std::cerr << "kestrium-count: " << e.what() << "\n";
                    failed = true;
                }
                void warning(const sheets::ReadError& e) override {
                    std::cerr << "kestrium-count: " << e.what() << "\n";
                }
            } print(failed);
            auto workbook = sheets::openWorkbook(path, options.engine);
            if (options.columns.active()) {
                // The rows as a count with these columns reads them: the header and the rows
                // above it, and summary rows, show as empty lines.
                run::ColumnSink columns(options.columns, path, print,
                                        [](const sheets::ReadError& e) {
                                            std::cerr << "kestrium-count: " << e.what() << "\n";
                                        });
                workbook->read(columns);
                columns.finish();
            } else {
                workbook->read(print);
            }
        } catch (const sheets::ReadError& e) {
            std::cerr << "kestrium-count: " << e.what() << "\n";
            failed = true;
        }
    }
    std::cout.flush();
    return failed || !std::cout ? 1 : 0;
}

// A field of a --where line: a word may hold a lone CR or LF (only CR LF separates words), and a
// file or sheet name anything, so the field is escaped as every TSV field is.
void appendField(std::string& out, std::string_view text) {
    cli::appendTsvField(out, text);
}

// Reads --edge-stopwords' list into `words` (left empty without the option). A list that cannot
// be read is reported, and false returned: the run stops with status 2.
bool readEdgeStopWords(const Options& options, std::optional<EdgeStopWords>& words) {
    if (options.edgeStopWords.empty()) return true;
    try {
        words = options.edgeStopWords == "english" ? EdgeStopWords::english()
                                                   : EdgeStopWords::fromFile(options.edgeStopWords);
    } catch (const StopWordsError& e) {
        std::cerr << "kestrium-count: " << e.what() << "\n";
        return false;
    }
    return true;
}

// Prints the occurrences of one phrase as they are found, one line each. Lines are handed on in
// small batches, and whenever the search has read on for a thousand rows, so that the first ones
// show at once and a phrase met a million times does not cost a million writes.
class WherePrinter : public run::OccurrenceSink {
public:
    explicit WherePrinter(const Options& options) : m_options(options) {
        m_buffer = "file\tsheet\tcell\tleft\tphrase\tright\n";
        flush();
    }
    bool occurrence(const run::Occurrence& found) override {
        appendField(m_buffer, m_options.names[found.fileIndex]);
        for (const std::string* field :
             {&found.sheet, &found.cell, &found.left, &found.phrase, &found.right}) {
            m_buffer.push_back('\t');
            appendField(m_buffer, *field);
        }
        m_buffer.push_back('\n');
        if (++m_pending >= 64) flush();
        return static_cast<bool>(std::cout);
    }
    void rowsScanned(size_t, uint64_t) override {
        if (m_pending) flush();
    }
    void fileFailed(size_t, const sheets::ReadError& error) override { report(error); }
    void sheetFailed(size_t, const sheets::ReadError& error) override { report(error); }
    void sheetSkipped(size_t, const sheets::ReadError& error) override {
        flush();
        std::cerr << "kestrium-count: " << error.what() << "\n";
    }
    void fileWarning(size_t, const sheets::ReadError& warning) override {
        flush();
        std::cerr << "kestrium-count: " << warning.what() << "\n";
    }
    void flush() {
        std::cout.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        std::cout.flush();
        m_buffer.clear();
        m_pending = 0;
    }
    bool failed() const { return m_failed; }

private:
    void report(const sheets::ReadError& error) {
        flush();
        std::cerr << "kestrium-count: " << error.what() << "\n";
        m_failed = true;
    }

    const Options& m_options;
    std::string m_buffer;
    size_t m_pending = 0;
    bool m_failed = false;
};

int findWhere(const Options& options, bool inputFailed) {
    std::ios::sync_with_stdio(false);
    run::FindOptions findOptions;
    findOptions.engine = options.engine;
    findOptions.limit = options.limit;
    findOptions.match.punctuation = options.punctuation;
    findOptions.match.words = options.words;
    findOptions.columns = options.columns;
    // A count with these stop words lists no phrase that starts or ends with one, and with
    // punctuation set apart none that runs across it, so there is nothing to show for such a
    // phrase: only the header, and a line saying why.
    const run::PhrasePattern pattern(*options.where, findOptions.match);
    std::optional<EdgeStopWords> stopWords;
    if (!readEdgeStopWords(options, stopWords)) return 2;
    bool atEdge = false;
    if (stopWords) {
        std::string words;
        for (const std::string& word : pattern.words()) {
            if (!words.empty()) words.push_back(' ');
            words += word;
        }
        atEdge = !words.empty() && stopWords->atEdge(words);
    }
    WherePrinter printer(options);
    if (atEdge) {
        std::cerr << "kestrium-count: '" << *options.where
                  << "' starts or ends with a stop word: a count with --edge-stopwords does not "
                     "list it\n";
        return inputFailed ? 1 : 0;
    }
    if (pattern.empty() && options.words == WordRule::Dictionary) {
        std::cerr << "kestrium-count: '" << *options.where
                  << "' holds no word, or is split by punctuation: with --words dictionary no "
                     "phrase runs across punctuation\n";
        return inputFailed ? 1 : 0;
    }
    if (pattern.empty() && options.punctuation == Punctuation::Split) {
        std::cerr << "kestrium-count: '" << *options.where
                  << "' is split by punctuation at a word's edge: with --punctuation split no "
                     "phrase runs across it\n";
        return inputFailed ? 1 : 0;
    }
    try {
        run::findOccurrences(options.paths, *options.where, printer, findOptions);
    } catch (const std::bad_alloc&) {
        printer.flush();
        std::cerr << "kestrium-count: there is not enough memory to search for the phrase\n";
        return 3;
    }
    printer.flush();
    if (!std::cout) return 1;
    return printer.failed() || inputFailed ? 1 : 0;
}

// Writes the listed rows where the options say, in their format, after the filters: `visit`
// hands on the rows at or above the minimum frequency, in the options' order, with their totals
// when the count sums columns. Returns 0, or the exit status of a failure, which it has reported.
// Hands `writeAll` the place the options say the results go, and reports what fails there.
// Returns 0, or the exit status of a failure, which it has reported.
int writeOut(const Options& options,
             const std::function<void(cli::ResultWriter::Sink)>& writeAll) {
    bool ok = true;
    try {
        if (options.output) {
            // Written into a private temporary file beside the target, which replaces the
            // target only when complete: a failure never leaves half a file, and no name that
            // another user could guess is ever opened.
            results::ReplacingFile file(*options.output);
            writeAll([&](std::string_view bytes) { file.write(bytes); });
            file.commit();
        } else {
            std::ios::sync_with_stdio(false);
            writeAll([](std::string_view bytes) {
                std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            });
            std::cout.flush();
            ok = static_cast<bool>(std::cout);
        }
    } catch (const results::ExportError& e) {
        std::cerr << "kestrium-count: " << e.what() << "\n";
        ok = false;
    } catch (const std::bad_alloc&) {
        std::cerr << "kestrium-count: there is not enough memory to list this many phrases\n";
        return 3;
    }
    return ok ? 0 : 1;
}

// One list of a count: `visit` hands on its rows; `group` names it in a count by group. A list
// that can hand on its two halves at once, the second on another thread, has `visitInHalves`
// too (PhraseTally::visitResultsInHalves).
struct ListedGroup {
    std::string group;
    std::function<void(const PhraseTally::SumVisitor&)> visit;
    std::function<void(const PhraseTally::SumVisitor&, const PhraseTally::SumVisitor&)>
        visitInHalves = {};
};

int writeResults(const Options& options, const std::optional<EdgeStopWords>& edgeStopWords,
                 const cli::ResultColumns& columns, const std::vector<ListedGroup>& lists,
                 bool grouped = false) {
    std::vector<std::string> extraNames = columns.sumNames();
    for (const cli::RatioOption& ratio : columns.ratios()) extraNames.push_back(ratio.name);
    const bool extra = !extraNames.empty();
    std::vector<std::pair<size_t, const cli::ThresholdOption*>> thresholds;
    for (const cli::ThresholdOption& threshold : options.thresholds) {
        thresholds.emplace_back(*columns.find(threshold.column), &threshold);
    }
    // Sorting by frequency is the count's own order: nothing to sort.
    std::optional<size_t> sortColumn = options.sort ? columns.find(*options.sort) : std::nullopt;
    if (sortColumn == 0u) sortColumn.reset();
    const bool hold = options.fold || sortColumn;
    const size_t sumCount = columns.sumCount();
    // The rows go out as the tally hands them on: holding millions of them first would take
    // hundreds of megabytes on top of the tally.
    auto writeAll = [&](cli::ResultWriter::Sink sink) {
        // Where rows are written: a writer and room for a row's extra values.
        struct Out {
            cli::ResultWriter& writer;
            std::vector<std::optional<std::string>> values;
        };
        cli::ResultWriter writer(std::move(sink), options.format, options.range, extraNames,
                                 grouped);
        Out out{writer, std::vector<std::optional<std::string>>(extraNames.size())};
        auto write = [&](Out& to, std::string_view phrase, int words, uint64_t frequency,
                         uint64_t rows, uint64_t files, const Decimal* sums) {
            if (!extra) {
                if (options.range) {
                    to.writer.add(phrase, words, frequency, rows, files);
                } else {
                    to.writer.add(phrase, words, frequency);
                }
                return;
            }
            for (size_t i = 0; i < to.values.size(); ++i) {
                const auto value = columns.value(frequency, rows, files, sums, 3 + i);
                to.values[i] = value ? std::optional(value->toString()) : std::nullopt;
            }
            to.writer.add(phrase, words, frequency, rows, files, to.values.data());
        };
        // Whether a listed row passes the options' filters. Reads only what the options and the
        // columns hold, so the two halves of a list may ask at once.
        auto passes = [&](std::string_view phrase, uint64_t frequency, PhraseRange range,
                          const Decimal* sums) {
            if (range.rows < options.minRows) return false;
            for (const auto& [column, threshold] : thresholds) {
                const auto value = columns.value(frequency, range.rows, range.files, sums, column);
                if (!value) return false;  // an empty ratio passes no threshold
                const int order = value->compare(threshold->value);
                if (threshold->minimum ? order < 0 : order > 0) return false;
            }
            return !(edgeStopWords && edgeStopWords->atEdge(phrase));
        };
        auto writeInto = [&](Out& to) {
            return [&](std::string_view phrase, int words, uint64_t frequency, PhraseRange range,
                       const Decimal* sums) {
                if (passes(phrase, frequency, range, sums)) {
                    write(to, phrase, words, frequency, range.rows, range.files, sums);
                }
            };
        };
        // Folding compares every listed row with the others, and a sort by another column
        // reorders them, so only then are the rows held.
        std::vector<ResultRow> held;
        auto take = [&](std::string_view phrase, int words, uint64_t frequency, PhraseRange range,
                        const Decimal* sums) {
            if (!passes(phrase, frequency, range, sums)) return;
            if (hold) {
                held.push_back({std::string(phrase), words, frequency, range.rows, range.files});
                if (sums) held.back().sums.assign(sums, sums + sumCount);
            } else {
                write(out, phrase, words, frequency, range.rows, range.files, sums);
            }
        };
        // Each group is listed on its own: thresholds, folding and order act within it.
        for (const ListedGroup& list : lists) {
            writer.setGroup(list.group);
            held.clear();
            if (!hold && list.visitInHalves) {
                // Millions of rows come in two halves at once: the second half is written on
                // the list's second thread into memory, by a writer of its own, and joined
                // after the first, instead of waiting to be written here once the first is.
                cli::ResultWriter later = writer.following();
                Out second{later, std::vector<std::optional<std::string>>(extraNames.size())};
                list.visitInHalves(writeInto(out), writeInto(second));
                writer.append(later);
                continue;
            }
            list.visit(take);
            if (options.fold) foldNested(held);
            if (sortColumn) {
                // Highest first (lowest with --order asc), ties as the count listed them, rows
                // without a value (an empty ratio) last either way.
                std::vector<std::pair<std::optional<Decimal>, size_t>> keys;
                keys.reserve(held.size());
                for (size_t i = 0; i < held.size(); ++i) {
                    keys.emplace_back(columns.value(held[i], *sortColumn), i);
                }
                const bool ascending = options.order == ResultOrder::Ascending;
                std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
                    if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
                    const int order = a.first->compare(*b.first);
                    return ascending ? order < 0 : order > 0;
                });
                for (const auto& key : keys) {
                    const ResultRow& row = held[key.second];
                    write(out, row.phrase, row.words, row.frequency, row.rows, row.files,
                          row.sums.empty() ? nullptr : row.sums.data());
                }
            } else {
                for (const ResultRow& row : held) {
                    write(out, row.phrase, row.words, row.frequency, row.rows, row.files,
                          row.sums.empty() ? nullptr : row.sums.data());
                }
            }
        }
        writer.finish();
    };
    return writeOut(options, writeAll);
}

// The options' names of columns (--ratio, --sort, --min, --max) checked against the columns a
// list has; false, with the reason told, when one names none.
bool checkColumnNames(const Options& options, const cli::ResultColumns& columns) {
    const std::string why = columns.unknownName(options.ratios, options.sort, options.thresholds);
    if (why.empty()) return true;
    std::cerr << "kestrium-count: " << why << "\n";
    return false;
}

// Whether --output names one of `inputs`: writing there would replace an input before or while it
// is read, so the run stops with status 2 before anything is read or written.
bool outputIsAnInput(const Options& options, const std::vector<fs::path>& inputs) {
    if (!options.output) return false;
    const auto input = cli::inputAtOutput(*options.output, inputs);
    if (!input) return false;
    std::cerr << "kestrium-count: the output '" << options.output->string() << "' is the input '"
              << (*input == "-" ? std::string("standard input") : input->string())
              << "': name another file for --output\n";
    return true;
}

// The target group's place among the groups; nothing, with the reason told, when no row is of
// it or there is no other group to compare it with.
std::optional<size_t> keynessTarget(const Options& options, const std::vector<std::string>& names) {
    const auto found = std::find(names.begin(), names.end(), *options.keyness);
    if (found == names.end()) {
        std::cerr << "kestrium-count: --keyness: no row is of the group '" << *options.keyness
                  << "'; the groups are";
        for (size_t g = 0; g < names.size() && g < 20; ++g) {
            std::cerr << (g ? ", '" : " '") << names[g] << "'";
        }
        if (names.size() > 20) std::cerr << " and " << names.size() - 20 << " more";
        std::cerr << "\n";
        return std::nullopt;
    }
    if (names.size() < 2) {
        std::cerr << "kestrium-count: --keyness compares a group with the rest, and every counted "
                     "row is of the group '"
                  << names.front() << "'\n";
        return std::nullopt;
    }
    return static_cast<size_t>(found - names.begin());
}

int writeKeyPhrases(const Options& options, const std::optional<EdgeStopWords>& edgeStopWords,
                    std::vector<KeyPhrase> keyed);

// The phrases that set one group (the target) apart from every other counted row (the
// reference): each phrase's frequency in both, log-likelihood (G2, negative where the phrase is
// rarer in the target) and log ratio, against all the occurrences of phrases of its length in
// each. Sorted by G2, highest first, ties by frequency, then phrase.
int writeKeyness(const Options& options, const std::optional<EdgeStopWords>& edgeStopWords,
                 run::GroupedTally& grouped) {
    // Counted against the rest: the group's tally and the rest's.
    if (!keynessTarget(options, grouped.names)) return 2;
    return writeKeyPhrases(options, edgeStopWords,
                           keyPhrases(grouped.tallies[0], grouped.tallies[1], options.minFrequency,
                                      options.threads));
}

// Writes the key phrases as --keyness lists them, after the stop-word edges and --min-g2.
int writeKeyPhrases(const Options& options, const std::optional<EdgeStopWords>& edgeStopWords,
                    std::vector<KeyPhrase> keyed) {
    std::erase_if(keyed, [&](const KeyPhrase& k) {
        return (edgeStopWords && edgeStopWords->atEdge(k.phrase)) ||
               (options.minG2 && !(std::abs(k.g2) >= *options.minG2));
    });
    return writeOut(options, [&](cli::ResultWriter::Sink sink) {
        cli::ResultWriter writer(std::move(sink), options.format, false,
                                 {"reference", "g2", "log_ratio"});
        std::optional<std::string> values[3];
        for (const KeyPhrase& k : keyed) {
            values[0] = std::to_string(k.reference);
            values[1] = keynessText(k.g2);
            values[2] = keynessText(k.logRatio);
            writer.add(k.phrase, k.words, k.frequency, 0, 0, values);
        }
        writer.finish();
    });
}

// The merged rows of parts by group, listed group by group as one count by group lists them, or
// their keyness as one count's --keyness gives it: the parts list every phrase (they are counted
// with --min-frequency 1), so each group's occurrences of a length are the sum of its phrases'.
int mergeGroups(const Options& options, const std::optional<EdgeStopWords>& edgeStopWords,
                const std::vector<std::string>& sumNames, std::vector<ResultRow>& rows,
                const std::vector<std::string>& groups, bool failed) {
    std::map<std::string, std::vector<ResultRow>> byGroup;
    for (size_t i = 0; i < rows.size(); ++i) byGroup[groups[i]].push_back(std::move(rows[i]));
    rows.clear();
    std::vector<std::string> names;
    for (const auto& entry : byGroup) names.push_back(entry.first);
    run::sortGroupNames(names);
    if (options.keyness) {
        const std::optional<size_t> t = keynessTarget(options, names);
        if (!t) return 2;
        // Per phrase, its frequency in the target and in the rest; per length, the occurrences.
        std::map<int, uint64_t> inTarget, inRest;
        std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> counts;
        std::unordered_map<std::string, int> words;
        for (size_t g = 0; g < names.size(); ++g) {
            for (const ResultRow& row : byGroup[names[g]]) {
                auto& [a, b] = counts[row.phrase];
                (g == *t ? a : b) += row.frequency;
                (g == *t ? inTarget : inRest)[row.words] += row.frequency;
                words[row.phrase] = row.words;
            }
        }
        std::vector<KeyPhrase> keyed;
        for (const auto& [phrase, ab] : counts) {
            if (ab.first + ab.second < options.minFrequency) continue;
            const int n = words[phrase];
            KeyPhrase k{phrase, n, ab.first, ab.second, 0, 0};
            measureKeyness(ab.first, ab.second, inTarget[n], inRest[n], k.g2, k.logRatio);
            keyed.push_back(std::move(k));
        }
        sortKeyPhrases(keyed);
        const int written = writeKeyPhrases(options, edgeStopWords, std::move(keyed));
        if (written != 0) return written;
        return failed ? 1 : 0;
    }
    const cli::ResultColumns columns(sumNames, sumNames, options.ratios);
    if (!checkColumnNames(options, columns)) return 2;
    Options listed = options;
    if (!sumNames.empty()) listed.range = true;
    std::vector<ListedGroup> lists;
    for (const std::string& name : names) {
        std::vector<ResultRow>& groupRows = byGroup[name];
        sortResultRows(groupRows, options.order, options.threads);
        lists.push_back({name, [&groupRows, &options](const PhraseTally::SumVisitor& take) {
                             for (const ResultRow& row : groupRows) {
                                 if (row.frequency < options.minFrequency) continue;
                                 take(row.phrase, row.words, row.frequency, {row.rows, row.files},
                                      row.sums.empty() ? nullptr : row.sums.data());
                             }
                         }});
    }
    const int written = writeResults(listed, edgeStopWords, columns, lists, true);
    if (written != 0) return written;
    return failed ? 1 : 0;
}

// Sums the parts into one list and writes it as a count of all their files would. A part that
// cannot be read or is not such a list is reported and left out, as a count leaves out a file it
// cannot read, and the exit status is 1.
int mergeParts(const Options& options) {
    if (outputIsAnInput(options, options.paths)) return 2;
    std::optional<EdgeStopWords> edgeStopWords;
    if (!readEdgeStopWords(options, edgeStopWords)) return 2;
    bool failed = false;
    std::vector<ResultRow> rows;
    std::vector<std::string> sumNames;
    std::vector<std::string> groups;  // beside the rows, when the parts are counts by group
    bool grouped = false;
    try {
        cli::PartMerger merger;
        merger.setInputLimit(options.inputLimit);
        for (const fs::path& path : options.paths) {
            try {
                merger.addFile(path, path == "-" ? "standard input" : path.string());
            } catch (const cli::PartError& e) {
                std::cerr << "kestrium-count: " << e.what() << "\n";
                failed = true;
            }
        }
        sumNames = merger.sumNames();
        grouped = merger.grouped();
        rows = merger.takeRows(&groups);
        if (!grouped) sortResultRows(rows, options.order, options.threads);
    } catch (const std::bad_alloc&) {
        std::cerr << "kestrium-count: there is not enough memory for this many phrases\n";
        return 3;
    }
    if (options.keyness && !grouped) {
        std::cerr << "kestrium-count: --keyness compares groups: the parts are not counts by group "
                     "(--group-by or --group-by-file)\n";
        return 2;
    }
    if (grouped) return mergeGroups(options, edgeStopWords, sumNames, rows, groups, failed);
    const cli::ResultColumns columns(sumNames, sumNames, options.ratios);
    if (!checkColumnNames(options, columns)) return 2;
    Options listed = options;
    if (!sumNames.empty()) listed.range = true;
    const int written = writeResults(
        listed, edgeStopWords, columns, {{"", [&](const PhraseTally::SumVisitor& take) {
                                              for (const ResultRow& row : rows) {
                                                  if (row.frequency < options.minFrequency) continue;
                                                  take(row.phrase, row.words, row.frequency,
                                                       {row.rows, row.files},
                                                       row.sums.empty() ? nullptr : row.sums.data());
                                              }
                                          }}});
    if (written != 0) return written;
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) try {
    cli::ParsedOptions parsed = cli::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<cli::HelpRequested>(parsed)) {
        std::cout << cli::kUsage;
        return 0;
    }
    if (std::holds_alternative<cli::VersionRequested>(parsed)) {
        std::cout << "kestrium-count " KESTRIUM_VERSION "\n";
        return 0;
    }
    // One line: the usage text would push the message itself off a small terminal.
    if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
        std::cerr << "kestrium-count: " << error->message << "; see kestrium-count --help\n";
        return error->exitCode;
    }
    Options options{std::move(std::get<cli::Options>(parsed)), {}};
    if (options.merge) return mergeParts(options);
    options.paths = expandFolders(options);
    if (outputIsAnInput(options, options.paths)) return 2;
    if (options.listFiles) {
        for (const fs::path& path : options.paths)
            std::cout << (options.nullSeparated ? path.string() + '\0'
                                                : cli::tsvField(path.string()) + '\n');
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    if (options.paths.empty()) {
        std::cerr << "kestrium-count: no files to count: no file in the folders given matches '"
                  << options.pattern << "'\n";
        return 1;
    }

    // Standard input and pipes are read now into private copies, which the readers open in their
    // place; messages name them as the user did. One that cannot be read is reported and the
    // others still count.
    bool inputFailed = false;
    std::list<cli::PipedInput> copies;
    {
        std::vector<fs::path> readable;
        for (const fs::path& path : options.paths) {
            if (!cli::isPipedInput(path)) {
                readable.push_back(path);
                options.names.push_back(path.string());
                continue;
            }
            try {
                readable.push_back(copies.emplace_back(path, options.inputLimit).copy());
                options.names.push_back(cli::pipedInputName(path));
            } catch (const sheets::ReadError& e) {
                std::cerr << "kestrium-count: " << e.what() << "\n";
                inputFailed = true;
            }
        }
        options.paths = std::move(readable);
    }

    if (options.dumpText) return dumpText(options) != 0 || inputFailed ? 1 : 0;
    if (options.where) return findWhere(options, inputFailed);

    std::vector<LengthEntryError> lengthErrors;
    const PhraseLengthSet set = buildPhraseLengthSet({}, options.lengths, &lengthErrors);
    if (!lengthErrors.empty()) {
        std::cerr << "kestrium-count: " << lengthErrors.front().message()
                  << "; see kestrium-count --help\n";
        return 2;
    }
    const std::vector<int> lengths = options.parseOnly ? std::vector<int>{} : set.countedLengths();
    if (lengths.empty() && !options.parseOnly) {
        std::cerr << "kestrium-count: --lengths names no phrase length of at least one word; see "
                     "kestrium-count --help\n";
        return 2;
    }

    // Read before the count, so that a list that cannot be read stops the run at once.
    std::optional<EdgeStopWords> edgeStopWords;
    if (!readEdgeStopWords(options, edgeStopWords)) return 2;

    // Names of columns are checked before anything is read where they can be: a summed column
    // named by its letter may be named by its header elsewhere, known once its sheet is read.
    const run::ColumnChoice choice = run::expandSummedRanges(options.columns);
    bool letterSums = false;
    for (const std::string& item : choice.sum) letterSums = letterSums || run::columnLetters(item);
    if (!letterSums && !checkColumnNames(options, cli::ResultColumns(choice.sum, choice.sum,
                                                                     options.ratios))) {
        return 2;
    }

    ConsoleObserver observer(options.paths.size(), !options.quiet && ::isatty(STDERR_FILENO));
    run::CountOptions countOptions;
    countOptions.engine = options.engine;
    countOptions.threads = options.threads;
    countOptions.range = options.range;
    countOptions.punctuation = options.punctuation;
    countOptions.words = options.words;
    countOptions.columns = options.columns;
    run::CountSummary summary;
    PhraseTally tally(lengths);
    run::GroupedTally grouped;
    const bool byGroup = !options.columns.groupBy.empty() || options.groupByFile;
    if (options.groupByFile) countOptions.fileGroups = options.names;
    if (options.keyness) countOptions.againstRest = options.keyness;
    try {
        if (byGroup) {
            grouped = run::countFilesByGroup(options.paths, lengths, countOptions, &observer, &summary);
        } else {
            tally = run::countFiles(options.paths, lengths, countOptions, &observer, &summary);
        }
    } catch (const std::bad_alloc&) {
        observer.finish();
        std::cerr << "kestrium-count: there is not enough memory for this many phrases\n";
        return 3;
    } catch (const SumOverflow& e) {
        observer.finish();
        std::cerr << "kestrium-count: the total of column '" << summary.sumNames.at(e.column())
                  << "' for a phrase is too large to be held exactly\n";
        return 1;
    }
    observer.finish();
    bool columnsFailed = false;
    if (options.columns.active() && summary.sheetsCounted == 0 && !options.paths.empty()) {
        std::cerr << "kestrium-count: no sheet of the files given has the columns asked for\n";
        columnsFailed = true;
    }
    for (size_t s = 0; s < summary.unreadNumbers.size(); ++s) {
        const run::UnreadNumbers& unread = summary.unreadNumbers[s];
        if (unread.cells == 0) continue;
        std::cerr << "kestrium-count: column '" << summary.sumNames[s] << "': " << unread.cells
                  << (unread.cells == 1 ? " cell holds" : " cells hold")
                  << " no number and added nothing; the first is " << unread.cell << " of sheet '"
                  << unread.sheet << "' of '" << unread.path << "': '" << unread.text << "'\n";
    }
    for (size_t s = 0; s < summary.oversizedNumbers.size(); ++s) {
        const run::UnreadNumbers& unread = summary.oversizedNumbers[s];
        if (unread.cells == 0) continue;
        std::cerr << "kestrium-count: column '" << summary.sumNames[s] << "': " << unread.cells
                  << (unread.cells == 1 ? " cell holds" : " cells hold")
                  << " a number with more digits than a sum holds exactly, and added nothing; "
                     "the first is "
                  << unread.cell << " of sheet '" << unread.sheet << "' of '" << unread.path
                  << "': '" << unread.text << "'\n";
        columnsFailed = true;
    }
    if (options.parseOnly) {
        uint64_t lines = tally.lines();
        for (const PhraseTally& group : grouped.tallies) lines += group.lines();
        std::cout << lines << " rows read\n";
        return observer.failed() || inputFailed || columnsFailed ? 1 : 0;
    }
    if (options.keyness) {
        const int written = writeKeyness(options, edgeStopWords, grouped);
        if (written != 0) return written;
        return observer.failed() || inputFailed || columnsFailed ? 1 : 0;
    }

    const cli::ResultColumns columns(summary.sumNames, choice.sum, options.ratios);
    if (!checkColumnNames(options, columns)) return 2;
    // The visitor a tally's list is handed to: each phrase's range and totals go on where the
    // count shows them, and none where it does not.
    auto shown = [&](const PhraseTally& counted,
                     const PhraseTally::SumVisitor& take) -> PhraseTally::SumVisitor {
        if (counted.sumColumns() > 0 || options.range) return take;
        return [&take](std::string_view phrase, int words, uint64_t frequency, PhraseRange,
                       const Decimal*) { take(phrase, words, frequency, {}, nullptr); };
    };
    auto listOf = [&](const PhraseTally& counted) {
        return [&](const PhraseTally::SumVisitor& take) {
            counted.visitResults(shown(counted, take), options.minFrequency, options.order,
                                 options.threads);
        };
    };
    // The same rows in two halves at once.
    auto halvesOf = [&](const PhraseTally& counted) {
        return [&](const PhraseTally::SumVisitor& first, const PhraseTally::SumVisitor& second) {
            counted.visitResultsInHalves(shown(counted, first), shown(counted, second),
                                         options.minFrequency, options.order, options.threads);
        };
    };
    std::vector<ListedGroup> lists;
    if (byGroup) {
        for (size_t g = 0; g < grouped.names.size(); ++g) {
            lists.push_back(
                {grouped.names[g], listOf(grouped.tallies[g]), halvesOf(grouped.tallies[g])});
        }
    } else {
        lists.push_back({"", listOf(tally), halvesOf(tally)});
    }
    const int written = writeResults(options, edgeStopWords, columns, lists, byGroup);
    if (written != 0) return written;
    return observer.failed() || inputFailed || columnsFailed ? 1 : 0;
}
// Memory can run short anywhere (a huge folder's list, a list of stop words): the run says so and
// ends with its own status instead of aborting.
catch (const std::bad_alloc&) {
    std::cerr << "kestrium-count: there is not enough memory\n";
    return 3;
}
