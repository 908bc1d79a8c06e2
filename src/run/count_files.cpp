#include "count_files.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "column_sink.h"
#include "counting/unicode_text.h"

namespace kestrium::run {
namespace {

// Lines travel between threads in batches: one buffer and the lengths of the lines in it.
struct LineBatch {
    std::string text;
    std::vector<uint32_t> lengths;
    std::vector<Decimal> values;  // the summed columns' numbers, line after line, when summing
    uint64_t rowsDeclared = 0;  // told to the tally before these lines, when not 0
    // How far the reader was through the file after the lines before these (done of total, in
    // its own measure), told to the tally before these lines when total is not 0.
    uint64_t readDone = 0;
    uint64_t readTotal = 0;
    // In a count by group: each line's group, by its place among the groups met so far, and the
    // groups first met in this batch, in that order.
    std::vector<uint32_t> groups;
    std::vector<std::string> newGroups;
    // The lines' words, when the reading thread has found them ahead of the count.
    ScannedLines scanned;

    // Adds a line and, when summing, its `sums` numbers; true once the batch is full enough to
    // be queued.
    bool add(std::string_view line, const Decimal* lineValues, size_t sums) {
        text.append(line);
        lengths.push_back(static_cast<uint32_t>(line.size()));
        if (lineValues) values.insert(values.end(), lineValues, lineValues + sums);
        return text.size() >= (256u << 10) || lengths.size() >= 4096;
    }
    // Empty again, its buffers keeping their room.
    void clear() {
        text.clear();
        lengths.clear();
        values.clear();
        rowsDeclared = 0;
        readDone = 0;
        readTotal = 0;
        groups.clear();
        newGroups.clear();
        scanned.clear();
    }
};

class BatchQueue {
public:
    explicit BatchQueue(size_t capacity) : m_capacity(capacity) {}

    void push(LineBatch batch) {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] { return m_items.size() < m_capacity || m_closed; });
        if (m_closed) return;
        m_items.push_back(std::move(batch));
        m_notEmpty.notify_one();
    }
    std::optional<LineBatch> pop() {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return !m_items.empty() || m_finished; });
        if (m_items.empty()) return std::nullopt;
        LineBatch batch = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return batch;
    }
    // A batch the consumer is done with, kept for the producer to fill again: its buffers keep
    // their room, so that batches after the first few cost no allocation and no page faults.
    void giveBack(LineBatch batch) {
        batch.clear();
        std::lock_guard lock(m_mutex);
        if (m_spare.empty()) m_spare.push_back(std::move(batch));
    }
    // An empty batch to fill: one given back, or a new one.
    LineBatch fresh() {
        std::lock_guard lock(m_mutex);
        if (m_spare.empty()) return LineBatch{};
        LineBatch batch = std::move(m_spare.back());
        m_spare.pop_back();
        return batch;
    }
    // How many batches wait for the consumer.
    size_t waiting() {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    // No more batches will come.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_notEmpty.notify_all();
    }
    // The consumer is gone: producers stop waiting.
    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notFull.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notFull, m_notEmpty;
    std::deque<LineBatch> m_items;
    std::vector<LineBatch> m_spare;
    size_t m_capacity;
    bool m_finished = false;
    bool m_closed = false;
};

bool cancelled(const CountOptions& options) {
    return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

struct FileResult {
    uint64_t rows = 0;
    bool failed = false;
    uint64_t failedSheets = 0;
    // With a column choice: what the file's sheets made of it.
    std::vector<std::optional<std::string>> sumNames;
    std::vector<UnreadNumbers> unreadNumbers, oversizedNumbers;
    uint64_t sheetsCounted = 0;
    uint64_t sheetsSkipped = 0;
};

// The number of columns a choice sums (a range sums each of its columns).
size_t summedColumns(const CountOptions& options) {
    return options.columns.sum.empty() ? 0 : expandSummedRanges(options.columns).sum.size();
}

// The summed columns' names as typed, a range's columns by their letters.
std::vector<std::string> typedSumNames(const CountOptions& options) {
    return options.columns.sum.empty() ? std::vector<std::string>{}
                                       : expandSummedRanges(options.columns).sum;
}

// How far a reader is through a file, done of total in its own measure (see SheetSink::progress).
using ReadProgressFn = std::function<void(uint64_t done, uint64_t total)>;

// Takes one file's rows as its reader pushes them: each row's text (and, with summed columns, its
// numbers) to `line`, the rows a sheet declares (where it does, before its rows) to
// `rowsDeclared`, how far the reading is to `readProgress` (when set); failures to the observer.
template <typename LineFn, typename RowsFn>
class CountingSink final : public sheets::SheetSink {
public:
    CountingSink(size_t index, const std::filesystem::path& path, const CountOptions& options,
                 CountObserver* observer, FileResult& result, LineFn& line, RowsFn& rowsDeclared,
                 const ReadProgressFn& readProgress)
        : m_index(index),
          m_path(path),
          m_options(options),
          m_observer(observer),
          m_result(result),
          m_line(line),
          m_rowsDeclared(rowsDeclared),
          m_readProgress(readProgress) {}

    // Telling the tally may count the lines held back so far, so it fails as a row would: a total
    // too large stops the read at the next row, anything else fails the sheet.
    void progress(uint64_t done, uint64_t total) override {
        if (!m_readProgress || m_skipping || m_stopError) return;
        try {
            m_readProgress(done, total);
        } catch (const SumOverflow&) {
            m_stopError = std::current_exception();
        } catch (...) {
            failedBy(m_sheet);
            m_skipping = true;
        }
    }

    bool beginSheet(const std::string& name, int, uint64_t declaredRows) override {
        m_sheet = name;
        m_skipping = false;
        m_lastRow = 0;
        if (declaredRows > 0) m_rowsDeclared(declaredRows);
        return !cancelled(m_options);
    }

    bool row(const sheets::Row& row) override {
        if (m_stopError) return false;
        if (m_skipping) return !cancelled(m_options);
        try {
            m_line(row.text, m_columns ? m_columns->values() : nullptr,
                   m_columns ? m_columns->group() : m_noGroup);
        } catch (const SumOverflow&) {
            // No fault of the sheet: the whole count cannot be given exactly. The reader is
            // stopped rather than thrown through, which some readers would take for a fault of
            // the file; the count fails once it has returned (see stopError).
            m_stopError = std::current_exception();
            return false;
        } catch (...) {
            // The counting of this sheet failed (memory ran short): the sheet is reported and
            // the rest of its rows are let pass, as for a sheet whose reader fails.
            failedBy(m_sheet);
            m_skipping = true;
            return !cancelled(m_options);
        }
        // Rows are counted as the sheet numbers them: the empty rows a reader leaves out between
        // two rows count too, as they do in a spreadsheet's row count.
        m_result.rows += row.number > m_lastRow ? row.number - m_lastRow : 1;
        m_lastRow = std::max(m_lastRow, row.number);
        while (m_result.rows >= m_nextReport) {
            if (m_observer) m_observer->rowsRead(m_index, m_path, m_nextReport);
            m_nextReport += kRowsPerReport;
        }
        return !cancelled(m_options);
    }

    void sheetFailed(const sheets::ReadError& error) override {
        ++m_result.failedSheets;
        if (m_observer) m_observer->sheetFailed(m_index, error);
    }

    void warning(const sheets::ReadError& warning) override {
        if (m_observer) m_observer->fileWarning(m_index, warning);
    }

    // Within a catch: a failure that is not a reader's own (memory running short) fails the sheet
    // it met, named as the reader named it.
    void failedBy(const std::string& sheet) {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            sheetFailed(sheets::ReadError::cannotRead(m_path, sheet, sheets::Cause::OutOfMemory));
        } catch (const std::exception& e) {
            sheetFailed(
                sheets::ReadError::cannotRead(m_path, sheet, sheets::Cause::Other, e.what()));
        }
    }
    const std::string& currentSheet() const { return m_sheet; }
    // What stopped the reading, when the count cannot go on.
    std::exception_ptr stopError() const { return m_stopError; }
    // The column choice the rows come through, whose numbers go with each line.
    void takeValuesFrom(const ColumnSink* columns) { m_columns = columns; }

    static constexpr uint64_t kRowsPerReport = 1000;

private:
    size_t m_index;
    const std::filesystem::path& m_path;
    const CountOptions& m_options;
    CountObserver* m_observer;
    FileResult& m_result;
    LineFn& m_line;
    RowsFn& m_rowsDeclared;
    const ReadProgressFn& m_readProgress;
    const ColumnSink* m_columns = nullptr;
    const std::string m_noGroup;
    std::string m_sheet;
    bool m_skipping = false;
    std::exception_ptr m_stopError;
    uint64_t m_lastRow = 0;
    uint64_t m_nextReport = kRowsPerReport;
};

// About how many bytes of lines a file gives, so that the tally can size its tables early; 0 when
// that is not known before reading (a workbook's text is packed in markup, and compressed).
uint64_t expectedTextBytes(const std::filesystem::path& path, sheets::FileKind kind) {
    if (kind != sheets::FileKind::Text) return 0;
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Reads every sheet of one file, handing each line to `line`, and the rows a sheet declares (where
// it does, before its lines) to `rowsDeclared`; once the file is open and before its rows, the
// bytes of text it is expected to give to `expectBytes`, and as it is read, how far through it
// the reader is to `readProgress` (when set). Reports failures to the observer.
template <typename LineFn, typename RowsFn, typename BytesFn>
FileResult readFile(size_t index, const std::filesystem::path& path, const CountOptions& options,
                    CountObserver* observer, LineFn&& line, RowsFn&& rowsDeclared,
                    BytesFn&& expectBytes, const ReadProgressFn& readProgress = {}) {
    FileResult result;
    if (observer) observer->fileStarted(index, path);
    std::unique_ptr<sheets::Workbook> workbook;
    sheets::FileKind kind = sheets::FileKind::Unknown;
    try {
        sheets::OpenedWorkbook opened = sheets::openWorkbookAndKind(path, options.engine);
        workbook = std::move(opened.workbook);
        kind = opened.kind;
    } catch (const sheets::ReadError& e) {
        result.failed = true;
        if (observer) observer->fileFailed(index, e);
        return result;
    } catch (const std::exception& e) {
        result.failed = true;
        if (observer)
            observer->fileFailed(
                index, sheets::ReadError::cannotOpen(path, sheets::Cause::Other, e.what()));
        return result;
    }
    const uint64_t textBytes = expectedTextBytes(path, kind);
    expectBytes(textBytes ? textBytes : workbook->textBytesHint());
    CountingSink<std::remove_reference_t<LineFn>, std::remove_reference_t<RowsFn>> sink(
        index, path, options, observer, result, line, rowsDeclared, readProgress);
    std::optional<ColumnSink> columns;
    if (options.columns.active()) {
        columns.emplace(options.columns, path, sink, [&](const sheets::ReadError& error) {
            if (observer) observer->sheetSkipped(index, error);
        });
        sink.takeValuesFrom(&*columns);
    }
    auto keepColumns = [&] {
        if (!columns) return;
        columns->finish();
        result.sumNames = columns->sumNamesFound();
        result.unreadNumbers = columns->unreadNumbers();
        result.oversizedNumbers = columns->oversizedNumbers();
        result.sheetsCounted = columns->sheetsCounted();
        result.sheetsSkipped = columns->sheetsSkipped();
    };
    try {
        if (columns) {
            workbook->read(*columns);
        } else {
            workbook->read(sink);
        }
    } catch (const sheets::ReadError& e) {
        keepColumns();
        result.failed = true;
        if (observer) observer->fileFailed(index, e);
        return result;
    } catch (const SumOverflow&) {
        // Not a fault of the file: the whole count cannot be given exactly.
        throw;
    } catch (const std::exception&) {
        sink.failedBy(sink.currentSheet());
    }
    if (sink.stopError()) std::rethrow_exception(sink.stopError());
    keepColumns();
    if (observer) observer->fileDone(index, result.rows);
    return result;
}

void addResult(CountSummary& summary, const FileResult& r) {
    // Files are added in their order: a summed column is named as the first file that had it
    // names it, and its unread cells are told with the first of them.
    for (size_t s = 0; s < r.sumNames.size() && s < summary.sumNames.size(); ++s) {
        if (r.sumNames[s] && summary.sumNames[s].empty()) summary.sumNames[s] = *r.sumNames[s];
    }
    auto addUnread = [](std::vector<UnreadNumbers>& into, const std::vector<UnreadNumbers>& from) {
        if (into.size() < from.size()) into.resize(from.size());
        for (size_t s = 0; s < from.size(); ++s) {
            if (from[s].cells == 0) continue;
            if (into[s].cells == 0) into[s] = from[s];
            else into[s].cells += from[s].cells;
        }
    };
    addUnread(summary.unreadNumbers, r.unreadNumbers);
    addUnread(summary.oversizedNumbers, r.oversizedNumbers);
    summary.sheetsCounted += r.sheetsCounted;
    summary.sheetsSkipped += r.sheetsSkipped;
    summary.files += 1;
    summary.rows += r.rows;
    summary.failedFiles += r.failed ? 1 : 0;
    summary.failedSheets += r.failedSheets;
}

// The batch's lines, into `views`.
void lineViews(const LineBatch& batch, std::vector<std::string_view>& views) {
    views.clear();
    size_t offset = 0;
    for (const uint32_t len : batch.lengths) {
        views.emplace_back(batch.text.data() + offset, len);
        offset += len;
    }
}

// Counts a batch's lines into `tally`, with their words as scanned when they were; `views` is
// scratch.
void countBatch(PhraseTally& tally, const LineBatch& batch, std::vector<std::string_view>& views) {
    lineViews(batch, views);
    const Decimal* values = batch.values.empty() ? nullptr : batch.values.data();
    if (batch.scanned.empty()) {
        tally.addLines(views.data(), views.size(), values);
    } else {
        tally.addScannedLines(views.data(), views.size(), batch.scanned, values);
    }
}

// Hands lines to a tally in batches, which lets the tally fetch its table for many at once. The
// last lines are counted by flush(), which may throw (SumOverflow), so it is never left to the
// destructor: lines not flushed are let go, as when the count has failed.
class BatchedCounter {
public:
    explicit BatchedCounter(PhraseTally& tally) : m_tally(tally) {}
    BatchedCounter(const BatchedCounter&) = delete;
    BatchedCounter& operator=(const BatchedCounter&) = delete;

    void add(std::string_view line, const Decimal* values) {
        m_batch.add(line, values, m_tally.sumColumns());
        if (m_batch.lengths.size() >= 2048 || m_batch.text.size() >= (512u << 10)) flush();
    }
    void flush() {
        if (m_batch.lengths.empty()) return;
        // The batch is gone whether or not it is counted: a failed count is not tried again.
        struct Clear {
            LineBatch& batch;
            ~Clear() { batch.clear(); }
        } clear{m_batch};
        countBatch(m_tally, m_batch, m_views);
    }

private:
    PhraseTally& m_tally;
    LineBatch m_batch;
    std::vector<std::string_view> m_views;
};

// The reading thread's end of a file counted on two threads: no more batches come (and, when the
// read failed, the counting thread stops waiting for room), and the counting thread is done.
void stopCounting(BatchQueue& queue, std::thread& counter, bool failed) {
    if (failed) queue.close();
    queue.finish();
    counter.join();
}

// One file on two threads: this thread reads, a second one counts.
FileResult countOneFilePipelined(size_t index, const std::filesystem::path& path,
                                 const CountOptions& options, CountObserver* observer,
                                 PhraseTally& tally) {
    // Whichever thread the other waits on takes less of the work: while batches wait for the
    // counting thread, the words of the next are found here, leaving it the dictionary and the
    // tables; while it keeps up, the reading is what the count waits for, and it finds them. The
    // scanner holds only the tally's word rule, taken before the counting thread starts.
    const std::optional<LineScanner> scanner = tally.lineScanner();
    // Three batches are room enough for either thread to run ahead a little; a batch with its
    // words found takes some four times its text.
    BatchQueue queue(3);
    std::exception_ptr counterError;
    std::thread counter([&] {
        try {
            std::vector<std::string_view> views;
            while (auto batch = queue.pop()) {
                if (batch->rowsDeclared) tally.expectLines(batch->rowsDeclared);
                if (batch->readTotal) tally.noteReadProgress(batch->readDone, batch->readTotal);
                countBatch(tally, *batch, views);
                queue.giveBack(std::move(*batch));
            }
        } catch (...) {
            counterError = std::current_exception();
            queue.close();
        }
    });
    std::vector<std::string_view> views;
    LineBatch batch;
    auto flush = [&] {
        if (batch.lengths.empty() && !batch.rowsDeclared && !batch.readTotal) return;
        if (scanner && !batch.lengths.empty() && queue.waiting() >= 2) {
            lineViews(batch, views);
            scanner->scan(views.data(), views.size(), batch.scanned);
        } else {
            batch.scanned.clear();
        }
        queue.push(std::move(batch));
        batch = queue.fresh();
    };
    FileResult result;
    try {
        result = readFile(
            index, path, options, observer,
            [&](std::string_view line, const Decimal* values, const std::string&) {
                if (batch.add(line, values, tally.sumColumns())) flush();
            },
            [&](uint64_t rows) {
                flush();
                batch.rowsDeclared = rows;
            },
            // Told before the file's first batch is queued: the queue orders everything the
            // counting thread does with the tally after it.
            [&](uint64_t bytes) { tally.expectBytes(bytes); },
            [&](uint64_t done, uint64_t total) {
                flush();
                batch.readDone = done;
                batch.readTotal = total;
            });
        flush();
    } catch (...) {
        stopCounting(queue, counter, true);
        throw;
    }
    stopCounting(queue, counter, false);
    if (counterError) std::rethrow_exception(counterError);
    return result;
}

// Hands the files to `workers` threads, each taking the next file no thread has taken:
// count(worker, file). A worker's failure (memory running short) is rethrown once every worker
// has stopped. Returns how many files were taken.
template <typename Count>
size_t countInParallel(size_t files, size_t workers, const CountOptions& options, Count&& count) {
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> errors(workers);
    auto work = [&](size_t w) {
        try {
            for (size_t i = next++; i < files && !cancelled(options); i = next++) count(w, i);
        } catch (...) {
            errors[w] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
    if (workers > 0) work(0);
    for (auto& t : pool) t.join();
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return std::min(next.load(), files);
}

// Adds the results of the files taken to the summary, in the files' order; a file a cancelled
// run took but did not read is left out.
void addResults(CountSummary& summary, const std::vector<FileResult>& results, size_t taken,
                const CountOptions& options) {
    for (size_t i = 0; i < taken; ++i) {
        if (results[i].rows || results[i].failed || !cancelled(options)) addResult(summary, results[i]);
    }
}

}  // namespace

PhraseTally countFiles(const std::vector<std::filesystem::path>& files, const std::vector<int>& lengths,
                       const CountOptions& options, CountObserver* observer, CountSummary* summary) {
    CountSummary local;
    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    const size_t sums = summedColumns(options);
    PhraseTally total(lengths, options.range, options.punctuation, sums, options.words);
    if (sums) {
        local.sumNames.resize(sums);
        local.unreadNumbers.resize(sums);
        local.oversizedNumbers.resize(sums);
    }
    // A count stopped by a total too large (SumOverflow) names its column by these.
    if (summary) summary->sumNames = typedSumNames(options);

    if (files.size() == 1 && threads >= 2) {
        addResult(local, countOneFilePipelined(0, files[0], options, observer, total));
    } else {
        const size_t workers = std::min<size_t>(threads, files.size());
        std::vector<PhraseTally> tallies;
        for (size_t w = 0; w < workers; ++w) {
            tallies.emplace_back(lengths, options.range, options.punctuation, sums, options.words);
        }
        std::vector<FileResult> results(files.size());
        const size_t taken = countInParallel(files.size(), workers, options, [&](size_t w, size_t i) {
            // Range tells one file from the next by their tallies: each file is counted into a
            // tally of its own, then merged into the worker's.
            std::optional<PhraseTally> own;
            if (options.range || sums) own.emplace(lengths, true, options.punctuation, sums, options.words);
            PhraseTally& tally = own ? *own : tallies[w];
            {
                BatchedCounter counter(tally);
                results[i] = readFile(
                    i, files[i], options, observer,
                    [&](std::string_view line, const Decimal* values, const std::string&) {
                        counter.add(line, values);
                    },
                    [&](uint64_t rows) {
                        counter.flush();
                        tally.expectLines(rows);
                    },
                    [&](uint64_t bytes) { tally.expectBytes(bytes); },
                    [&](uint64_t done, uint64_t total) {
                        counter.flush();
                        tally.noteReadProgress(done, total);
                    });
                counter.flush();
            }
            if (own) tallies[w].merge(*own);
        });
        addResults(local, results, taken, options);
        if (!tallies.empty()) {
            total = std::move(tallies[0]);
            for (size_t w = 1; w < tallies.size(); ++w) {
                // Without range, the tables of different lengths are filled on two threads.
                total.merge(tallies[w], PhraseTally::MergedLines::OtherFiles, threads);
                // Let its memory go before the next merge.
                tallies[w] =
                    PhraseTally(lengths, options.range, options.punctuation, sums, options.words);
            }
        }
    }
    // A summed column no file had is named as it was typed.
    const std::vector<std::string> typed = typedSumNames(options);
    for (size_t s = 0; s < sums; ++s) {
        if (local.sumNames[s].empty()) local.sumNames[s] = typed[s];
    }
    local.cancelled = cancelled(options);
    if (summary) *summary = local;
    return total;
}

void sortGroupNames(std::vector<std::string>& names) {
    // By value when every name is a number (scores 1 to 10 in their order, not 1, 10, 2), else
    // as phrases tie: in UTF-16 code-unit order. The group of empty cells comes first either way
    // and does not stop the others being numbers: an unanswered score is no word.
    std::vector<std::optional<Decimal>> values;
    bool numbers = true;
    for (const std::string& name : names) {
        const NumberText number = readNumberText(name);
        if (!name.empty()) numbers = numbers && number.kind == NumberTextKind::Number;
        values.push_back(number.kind == NumberTextKind::Number ? std::optional(number.value)
                                                               : std::nullopt);
    }
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (names[a].empty() != names[b].empty()) return names[a].empty();
        if (numbers && values[a] && values[b]) {
            const int c = values[a]->compare(*values[b]);
            if (c != 0) return c < 0;
        }
        return compareUtf16(names[a], names[b]) < 0;
    });
    std::vector<std::string> sorted;
    for (const size_t i : order) sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

// Which tally a count by group counts a group's rows into, by name: the group's own, or, counted
// against the rest, the group's or the rest's.
class GroupRoute {
public:
    explicit GroupRoute(const CountOptions& options) : m_target(options.againstRest) {
        if (m_target) m_rest = *m_target + '\n';  // any name but the group's serves
    }
    const std::string& tallyOf(const std::string& group) const {
        return !m_target || group == *m_target ? group : m_rest;
    }
    bool againstRest() const { return m_target.has_value(); }
    const std::string& target() const { return *m_target; }
    const std::string& rest() const { return m_rest; }

private:
    std::optional<std::string> m_target;
    std::string m_rest;
};

// One file of a count by group on two threads: this thread reads and names each line's group, a
// second one counts each line into its group's tally. Every group met is added to `met`.
FileResult countOneFileByGroupPipelined(const std::filesystem::path& path,
                                        const CountOptions& options, CountObserver* observer,
                                        const std::function<PhraseTally()>& newTally,
                                        std::map<std::string, PhraseTally>& groups,
                                        std::set<std::string>& met) {
    BatchQueue queue(16);
    std::exception_ptr counterError;
    const GroupRoute route(options);
    std::vector<std::string> names;   // the counting thread's tallies' names
    std::deque<PhraseTally> tallies;  // a deque: the counters hold on to tallies made before
    std::thread counter([&] {
        try {
            std::vector<std::unique_ptr<BatchedCounter>> counters;  // beside tallies
            std::vector<BatchedCounter*> byPlace;                   // by the groups' places
            while (auto batch = queue.pop()) {
                for (const std::string& group : batch->newGroups) {
                    const std::string& name = route.tallyOf(group);
                    const auto found = std::find(names.begin(), names.end(), name);
                    if (found != names.end()) {
                        byPlace.push_back(counters[static_cast<size_t>(found - names.begin())].get());
                        continue;
                    }
                    names.push_back(name);
                    tallies.push_back(newTally());
                    counters.push_back(std::make_unique<BatchedCounter>(tallies.back()));
                    byPlace.push_back(counters.back().get());
                }
                const size_t columns = tallies.empty() ? 0 : tallies.front().sumColumns();
                size_t offset = 0;
                for (size_t i = 0; i < batch->lengths.size(); ++i) {
                    const std::string_view line(batch->text.data() + offset, batch->lengths[i]);
                    offset += batch->lengths[i];
                    byPlace[batch->groups[i]]->add(
                        line, batch->values.empty() ? nullptr : batch->values.data() + i * columns);
                }
            }
            for (auto& c : counters) c->flush();
        } catch (...) {
            counterError = std::current_exception();
            queue.close();
        }
    });
    // The reading thread's, looked up for every row: hashed, since the reading thread is the
    // one the count waits for.
    std::unordered_map<std::string, uint32_t> places;
    LineBatch batch;
    auto flush = [&] {
        if (batch.lengths.empty() && batch.newGroups.empty()) return;
        queue.push(std::move(batch));
        batch = LineBatch{};
    };
    const size_t sums = summedColumns(options);
    const bool byFile = !options.fileGroups.empty();
    FileResult result;
    try {
        result = readFile(
            0, path, options, observer,
            [&](std::string_view line, const Decimal* values, const std::string& group) {
                const std::string& name = byFile ? options.fileGroups[0] : group;
                auto [it, added] = places.try_emplace(name, static_cast<uint32_t>(places.size()));
                if (added) batch.newGroups.push_back(name);
                batch.groups.push_back(it->second);
                if (batch.add(line, values, sums)) flush();
            },
            [](uint64_t) {}, [](uint64_t) {});
        flush();
    } catch (...) {
        stopCounting(queue, counter, true);
        throw;
    }
    stopCounting(queue, counter, false);
    if (counterError) std::rethrow_exception(counterError);
    for (size_t g = 0; g < names.size(); ++g) groups.emplace(names[g], std::move(tallies[g]));
    for (const auto& place : places) met.insert(place.first);
    return result;
}

GroupedTally countFilesByGroup(const std::vector<std::filesystem::path>& files,
                               const std::vector<int>& lengths, const CountOptions& options,
                               CountObserver* observer, CountSummary* summary) {
    CountSummary local;
    const unsigned threads =
        options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    const size_t sums = summedColumns(options);
    if (sums) {
        local.sumNames.resize(sums);
        local.unreadNumbers.resize(sums);
        local.oversizedNumbers.resize(sums);
    }
    // A count stopped by a total too large (SumOverflow) names its column by these.
    if (summary) summary->sumNames = typedSumNames(options);
    auto newTally = [&] {
        return PhraseTally(lengths, options.range, options.punctuation, sums, options.words);
    };
    const size_t workers = std::min<size_t>(threads, files.size());
    std::vector<std::map<std::string, PhraseTally>> byWorker(workers);
    std::vector<std::set<std::string>> metByWorker(std::max<size_t>(workers, 1));
    std::vector<FileResult> results(files.size());
    const GroupRoute route(options);
    size_t taken = 0;
    if (files.size() == 1 && threads >= 2) {
        results[0] = countOneFileByGroupPipelined(files[0], options, observer, newTally,
                                                  byWorker[0], metByWorker[0]);
        taken = 1;
    } else {
        taken = countInParallel(files.size(), workers, options, [&](size_t w, size_t i) {
            // Each file's groups are counted into tallies of their own, so that range tells one
            // file from the next, then merged into the worker's.
            struct Group {
                PhraseTally tally;
                std::unique_ptr<BatchedCounter> counter;
            };
            std::map<std::string, Group> own;             // by the tallies' names
            std::map<std::string, BatchedCounter*> named;  // by the groups' names
            auto counterFor = [&](const std::string& group) -> BatchedCounter& {
                auto known = named.find(group);
                if (known != named.end()) return *known->second;
                const std::string& name = route.tallyOf(group);
                auto it = own.find(name);
                if (it == own.end()) {
                    it = own.emplace(name, Group{newTally(), nullptr}).first;
                    it->second.counter = std::make_unique<BatchedCounter>(it->second.tally);
                }
                named.emplace(group, it->second.counter.get());
                return *it->second.counter;
            };
            const bool byFile = i < options.fileGroups.size();
            results[i] = readFile(
                i, files[i], options, observer,
                [&](std::string_view line, const Decimal* values, const std::string& group) {
                    counterFor(byFile ? options.fileGroups[i] : group).add(line, values);
                },
                [](uint64_t) {}, [](uint64_t) {});
            for (const auto& entry : named) metByWorker[w].insert(entry.first);
            for (auto& [name, group] : own) {
                group.counter->flush();
                auto into = byWorker[w].find(name);
                if (into == byWorker[w].end()) {
                    byWorker[w].emplace(name, std::move(group.tally));
                } else {
                    into->second.merge(group.tally);
                }
            }
        });
    }
    addResults(local, results, taken, options);
    std::map<std::string, PhraseTally> all;
    for (auto& groups : byWorker) {
        for (auto& [name, tally] : groups) {
            auto into = all.find(name);
            if (into == all.end()) {
                all.emplace(name, std::move(tally));
            } else {
                into->second.merge(tally);
                tally = PhraseTally();  // let its memory go before the next merge
            }
        }
    }
    const std::vector<std::string> typed = typedSumNames(options);
    for (size_t s = 0; s < sums; ++s) {
        if (local.sumNames[s].empty()) local.sumNames[s] = typed[s];
    }
    GroupedTally grouped;
    if (route.againstRest()) {
        std::set<std::string> met;
        for (const auto& names : metByWorker) met.insert(names.begin(), names.end());
        grouped.names.assign(met.begin(), met.end());
        sortGroupNames(grouped.names);
        for (const std::string* name : {&route.target(), &route.rest()}) {
            auto found = all.find(*name);
            grouped.tallies.push_back(found == all.end() ? newTally() : std::move(found->second));
        }
    } else {
        for (const auto& entry : all) grouped.names.push_back(entry.first);
        sortGroupNames(grouped.names);
        for (const std::string& name : grouped.names) grouped.tallies.push_back(std::move(all.at(name)));
    }
    local.cancelled = cancelled(options);
    if (summary) *summary = local;
    return grouped;
}

}  // namespace kestrium::run
