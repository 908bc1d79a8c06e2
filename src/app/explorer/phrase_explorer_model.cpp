#include "phrase_explorer_model.h"

#include <QItemSelection>
#include <QRegularExpression>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "counting/result_order.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kestrium::app {

namespace {

// A running job looks this often whether a newer one has made it stale.
constexpr size_t kStaleCheckEvery = 16384;
// A bigger selection is not carried across a refilter: finding its rows again would cost more
// than a keystroke may.
constexpr size_t kMostKeptSelected = 10000;

// The filter's words as the tally writes a phrase: lower-cased, single spaces.
std::string phraseWords(const QString& text) {
    return text.toLower().simplified().toStdString();
}

// Whether `words` stands in `phrase` as whole words.
bool containsWords(std::string_view phrase, std::string_view words) {
    for (size_t at = phrase.find(words); at != std::string_view::npos;
         at = phrase.find(words, at + 1)) {
        const size_t end = at + words.size();
        if ((at == 0 || phrase[at - 1] == ' ') && (end == phrase.size() || phrase[end] == ' ')) {
            return true;
        }
    }
    return false;
}

uint64_t columnValue(const ResultRow& row, int column) {
    switch (column) {
        case PhraseExplorerModel::kWords:
            return static_cast<uint64_t>(row.words);
        case PhraseExplorerModel::kFrequency:
            return row.frequency;
        case PhraseExplorerModel::kRows:
            return row.rows;
        case PhraseExplorerModel::kFiles:
            return row.files;
        default:
            return 0;
    }
}

// Eight bytes of the phrase from `from` on as one number that orders as the bytes do (phrases
// hold no zero bytes, so the padding of a short one sorts it first, as std::string does).
uint64_t phrasePrefix(std::string_view phrase, size_t from) {
    uint64_t prefix = 0;
    for (size_t i = from; i < from + 8; ++i) {
        prefix <<= 8;
        if (i < phrase.size()) prefix |= static_cast<unsigned char>(phrase[i]);
    }
    return prefix;
}

// Most phrases are plain ASCII: widening them into a buffer kept between rows spares the regular
// expression a conversion and an allocation per row.
class PhraseText {
public:
    QStringView of(std::string_view phrase) {
        m_buffer.resize(phrase.size());
        for (size_t i = 0; i < phrase.size(); ++i) {
            const auto byte = static_cast<unsigned char>(phrase[i]);
            if (byte >= 0x80) {
                m_text = QString::fromUtf8(phrase.data(), static_cast<qsizetype>(phrase.size()));
                return m_text;
            }
            m_buffer[i] = byte;
        }
        return QStringView(m_buffer.data(), static_cast<qsizetype>(m_buffer.size()));
    }

private:
    std::vector<char16_t> m_buffer;
    QString m_text;
};

// The filter's regular expression, matched on the phrases' own UTF-8. QRegularExpression is PCRE2
// on UTF-16 with these same options (UTF, caseless, Unicode properties), so the answers are the
// same; matching the bytes as they lie, with one match block per thread, spares a million
// conversions and a million match objects, which made a keystroke of an expression that every
// phrase matches take half as long again as any other. A phrase PCRE2 will not take as UTF-8
// (a malformed byte), or an expression it will not compile, goes through QRegularExpression; so
// does one with \C, which matches one code unit, a byte here and a UTF-16 unit there.
class PhraseExpression {
public:
    explicit PhraseExpression(const QRegularExpression& regex) : m_regex(regex) {
        const QByteArray pattern = regex.pattern().toUtf8();
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()),
                               static_cast<PCRE2_SIZE>(pattern.size()),
                               PCRE2_UTF | PCRE2_CASELESS | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C,
                               &error, &offset, nullptr);
        // Without the just-in-time compiler (not every processor has it) PCRE2 interprets.
        if (m_code) pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    }
    ~PhraseExpression() { pcre2_code_free(m_code); }
    PhraseExpression(const PhraseExpression&) = delete;
    PhraseExpression& operator=(const PhraseExpression&) = delete;

    // One thread's matching: the compiled expression is shared, the match block is not.
    class Matcher {
    public:
        explicit Matcher(const PhraseExpression& expression)
            : m_expression(expression),
              m_regex(expression.m_regex.pattern(), expression.m_regex.patternOptions()) {
            if (expression.m_code) {
                m_data = pcre2_match_data_create_from_pattern(expression.m_code, nullptr);
            }
        }
        ~Matcher() { pcre2_match_data_free(m_data); }
        Matcher(const Matcher&) = delete;
        Matcher& operator=(const Matcher&) = delete;

        bool matches(std::string_view phrase) {
            if (m_data) {
                const int found =
                    pcre2_match(m_expression.m_code, reinterpret_cast<PCRE2_SPTR>(phrase.data()),
                                phrase.size(), 0, 0, m_data, nullptr);
                if (found >= 0) return true;
                if (found == PCRE2_ERROR_NOMATCH) return false;
            }
            // The text is well-formed UTF-16 (widened ASCII or decoded UTF-8): the expression
            // need not check it again.
            return m_regex
                .match(m_text.of(phrase), 0, QRegularExpression::NormalMatch,
                       QRegularExpression::DontCheckSubjectStringMatchOption)
                .hasMatch();
        }

    private:
        const PhraseExpression& m_expression;
        // Of this thread's own: one compiled QRegularExpression is not to be matched from two
        // threads at once.
        QRegularExpression m_regex;
        PhraseText m_text;
        pcre2_match_data* m_data = nullptr;
    };

private:
    QRegularExpression m_regex;
    pcre2_code* m_code = nullptr;
};

}  // namespace

struct PhraseExplorerModel::Derived {
    Rows rows;
    // Every row, phrase A to Z; and each row's place in that order, which breaks the ties of
    // every other column without comparing text. Worked out when first needed: the window opens
    // on the frequency order, which needs neither.
    bool phraseOrderKnown = false;
    std::vector<uint32_t> byPhrase;
    std::vector<uint32_t> phraseRank;
    // A count hands its rows over by frequency, highest or lowest first, ties A to Z: then every
    // frequency order is the list itself or its groups of equal frequency taken from the end.
    std::optional<Qt::SortOrder> listedByFrequency;
    // The phrases in one block, in the rows' order, each followed by a line end: an order's block
    // below is copied from it, which is several times quicker than from a million strings of
    // their own.
    std::string rowText;
    std::vector<size_t> rowStart;
    int orderColumn = -1;
    Qt::SortOrder orderDirection = Qt::AscendingOrder;
    std::vector<uint32_t> order;  // every row, in the last sort asked for
    // What a filter reads of each row, laid out in that order: a filter then reads memory
    // front to back instead of visiting a million rows scattered over the heap, which on a
    // million phrases costs several times the filtering itself.
    struct Numbers {
        uint64_t frequency;
        uint64_t rows;
    };
    std::vector<Numbers> orderedNumbers;
    std::string orderedText;           // the phrases, each followed by a line end
    std::vector<size_t> orderedStart;  // where each begins in it, and one past the last
    std::vector<char> foldedOut;       // the rows folding leaves out
    bool foldedOutKnown = false;
    uint64_t foldedMinRows = 0;
    std::shared_ptr<const EdgeStopWords> foldedEdges;  // the list the fold went without; none
    std::shared_ptr<const EdgeStopWords> edgeStopWordsOf;
    std::vector<char> edgeStopWords;  // the rows with a stop word at an edge
    // The value columns the order was worked out with, when it is by one of them.
    std::shared_ptr<const ValueColumns> orderValues;

    void reset(const Rows& newRows) {
        *this = Derived();
        rows = newRows;
        const std::vector<ResultRow>& all = *rows;
        size_t length = 0;
        for (const ResultRow& row : all) length += row.phrase.size() + 1;
        rowText.reserve(length);
        rowStart.resize(all.size() + 1);
        bool highestFirst = true;
        bool lowestFirst = true;
        for (size_t i = 0; i < all.size(); ++i) {
            const std::string_view phrase = all[i].phrase;
            rowStart[i] = rowText.size();
            rowText += phrase;
            rowText += '\n';
            if (i == 0 || !(highestFirst || lowestFirst)) continue;
            const ResultRow& before = all[i - 1];
            if (before.frequency == all[i].frequency) {
                if (!(before.phrase < all[i].phrase)) highestFirst = lowestFirst = false;
            } else if (before.frequency > all[i].frequency) {
                lowestFirst = false;
            } else {
                highestFirst = false;
            }
        }
        rowStart[all.size()] = rowText.size();
        if (highestFirst) {
            listedByFrequency = Qt::DescendingOrder;
        } else if (lowestFirst) {
            listedByFrequency = Qt::AscendingOrder;
        }
    }

    void sortByPhrase() {
        if (phraseOrderKnown) return;
        const std::vector<ResultRow>& all = *rows;
        // Sixteen bytes of each phrase beside its number: most comparisons are settled by them,
        // without a visit to the phrase's text somewhere on the heap.
        struct Keyed {
            uint64_t first;
            uint64_t second;
            uint32_t row;
        };
        std::vector<Keyed> keyed(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            const std::string_view phrase = all[i].phrase;
            keyed[i] = {phrasePrefix(phrase, 0), phrasePrefix(phrase, 8), static_cast<uint32_t>(i)};
        }
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.first != b.first) return a.first < b.first;
            if (a.second != b.second) return a.second < b.second;
            return phraseRest(a.row) < phraseRest(b.row);
        });
        byPhrase.resize(all.size());
        phraseRank.resize(all.size());
        for (size_t i = 0; i < keyed.size(); ++i) {
            byPhrase[i] = keyed[i].row;
            phraseRank[keyed[i].row] = static_cast<uint32_t>(i);
        }
        phraseOrderKnown = true;
    }

    // The phrase of `row` past its first sixteen bytes.
    std::string_view phraseRest(uint32_t row) const {
        const std::string& phrase = (*rows)[row].phrase;
        return std::string_view(phrase).substr(std::min<size_t>(16, phrase.size()));
    }

    // The frequency order from a list already in one: the list itself, or its groups of equal
    // frequency from the last to the first, each still A to Z.
    void orderFromList(Qt::SortOrder direction) {
        const std::vector<ResultRow>& all = *rows;
        order.resize(all.size());
        if (direction == *listedByFrequency) {
            for (size_t i = 0; i < all.size(); ++i) order[i] = static_cast<uint32_t>(i);
            return;
        }
        size_t at = 0;
        for (size_t end = all.size(); end > 0;) {
            size_t begin = end - 1;
            while (begin > 0 && all[begin - 1].frequency == all[end - 1].frequency) --begin;
            for (size_t i = begin; i < end; ++i) order[at++] = static_cast<uint32_t>(i);
            end = begin;
        }
    }

    // One sort on the column's number and sixteen bytes of the phrase, the rest of the phrase
    // read only when both tie: cheaper than sorting by phrase first when no phrase order is kept.
    void orderWithoutRanks(int column, bool descending) {
        struct Keyed {
            uint64_t value;  // inverted for a descending sort, so that one comparison serves
            uint64_t first;
            uint64_t second;
            uint32_t row;
        };
        const std::vector<ResultRow>& all = *rows;
        std::vector<Keyed> keyed(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            const uint64_t value = columnValue(all[i], column);
            const std::string_view phrase = all[i].phrase;
            keyed[i] = {descending ? ~value : value, phrasePrefix(phrase, 0),
                        phrasePrefix(phrase, 8), static_cast<uint32_t>(i)};
        }
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.value != b.value) return a.value < b.value;
            if (a.first != b.first) return a.first < b.first;
            if (a.second != b.second) return a.second < b.second;
            return phraseRest(a.row) < phraseRest(b.row);
        });
        order.resize(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].row;
    }

    void orderByRank(int column, bool descending) {
        sortByPhrase();
        struct Keyed {
            uint64_t value;  // inverted for a descending sort, so that one comparison serves
            uint32_t rank;
            uint32_t row;
        };
        const std::vector<ResultRow>& all = *rows;
        std::vector<Keyed> keyed(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            const uint64_t value = columnValue(all[i], column);
            keyed[i] = {descending ? ~value : value, phraseRank[i], static_cast<uint32_t>(i)};
        }
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return a.value != b.value ? a.value < b.value : a.rank < b.rank;
        });
        order.resize(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].row;
    }

    // By a summed column or a ratio: by value, ties by phrase, and the rows without a value
    // (a ratio over a zero divisor) last whichever way the column goes.
    void orderByValue(const ValueColumns& values, size_t column, bool descending) {
        sortByPhrase();
        struct Keyed {
            std::optional<Decimal> value;
            uint32_t rank;
            uint32_t row;
        };
        const std::vector<ResultRow>& all = *rows;
        std::vector<Keyed> keyed(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            keyed[i] = {values.value(all[i], column), phraseRank[i], static_cast<uint32_t>(i)};
        }
        std::sort(keyed.begin(), keyed.end(), [descending](const Keyed& a, const Keyed& b) {
            if (a.value.has_value() != b.value.has_value()) return a.value.has_value();
            if (a.value) {
                const int by = a.value->compare(*b.value);
                if (by != 0) return descending ? by > 0 : by < 0;
            }
            return a.rank < b.rank;
        });
        order.resize(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].row;
    }

    const std::vector<uint32_t>& sorted(int column, Qt::SortOrder direction,
                                        const std::shared_ptr<const ValueColumns>& values) {
        const bool byValue = column >= kColumnCount;
        if (column == orderColumn && direction == orderDirection &&
            (!byValue || values == orderValues)) {
            return order;
        }
        const bool descending = direction == Qt::DescendingOrder;
        orderValues.reset();
        if (byValue) {
            orderByValue(*values, static_cast<size_t>(column - kColumnCount), descending);
            orderValues = values;
        } else if (column == kPhrase) {
            sortByPhrase();
            order = byPhrase;
            if (descending) std::reverse(order.begin(), order.end());
        } else if (column == kFrequency && listedByFrequency) {
            orderFromList(direction);
        } else if (!phraseOrderKnown) {
            orderWithoutRanks(column, descending);
        } else {
            orderByRank(column, descending);
        }
        orderColumn = column;
        orderDirection = direction;
        layOut();
        return order;
    }

    // Lays the numbers and the phrases out in the order. Each row is fetched from wherever the
    // order puts it, so the time goes on waiting for memory; past kParallelRows two threads wait
    // at once, each on a half.
    void layOut() {
        const std::vector<ResultRow>& all = *rows;
        const size_t count = order.size();
        orderedNumbers.resize(count);
        orderedText.resize(rowText.size());
        orderedStart.resize(count + 1);
        std::vector<size_t> from(count);
        const auto fetch = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const uint32_t row = order[i];
                orderedNumbers[i] = {all[row].frequency, all[row].rows};
                from[i] = rowStart[row];
                orderedStart[i] = rowStart[row + 1] - from[i];  // its length, for now
            }
        };
        const auto copy = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                std::memcpy(orderedText.data() + orderedStart[i], rowText.data() + from[i],
                            orderedStart[i + 1] - orderedStart[i]);
            }
        };
        const auto inHalves = [&](const auto& work) {
            if (count < kParallelRows) {
                work(0, count);
            } else {
                inParallel([&] { work(0, count / 2); }, [&] { work(count / 2, count); });
            }
        };
        inHalves(fetch);
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) at += std::exchange(orderedStart[i], at);
        orderedStart[count] = at;
        inHalves(copy);
    }

    // The rows folding leaves out. As the command line folds, only the rows listed fold others:
    // those with at least `minRows` rows and, when `withoutEdges` is given, no stop word at an
    // edge. (A minimum frequency needs no say: a row folds only into one as frequent.) The
    // last answer is kept, so toggling the fold costs nothing after its first use.
    const std::vector<char>& folded(uint64_t minRows, const std::vector<char>* withoutEdges,
                                    const std::shared_ptr<const EdgeStopWords>& words) {
        const std::shared_ptr<const EdgeStopWords> edgeKey = withoutEdges ? words : nullptr;
        if (!foldedOutKnown || foldedMinRows != minRows || foldedEdges != edgeKey) {
            // foldNested reads only the phrase, its words and its frequency: each copy carries its
            // row's number in `rows`, so the rows it keeps are found without comparing text.
            const std::vector<ResultRow>& all = *rows;
            std::vector<ResultRow> kept;
            kept.reserve(all.size());
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].rows < minRows || (withoutEdges && (*withoutEdges)[i])) continue;
                kept.push_back({all[i].phrase, all[i].words, all[i].frequency, i, 0});
            }
            foldNested(kept);
            foldedOut.assign(all.size(), 1);
            for (const ResultRow& row : kept) foldedOut[row.rows] = 0;
            foldedOutKnown = true;
            foldedMinRows = minRows;
            foldedEdges = edgeKey;
        }
        return foldedOut;
    }

    const std::vector<char>& edges(const std::shared_ptr<const EdgeStopWords>& words) {
        if (edgeStopWordsOf != words) {
            const std::vector<ResultRow>& all = *rows;
            edgeStopWords.resize(all.size());
            for (size_t i = 0; i < all.size(); ++i) {
                edgeStopWords[i] = words->atEdge(all[i].phrase) ? 1 : 0;
            }
            edgeStopWordsOf = words;
        }
        return edgeStopWords;
    }
};

QString groupedNumber(uint64_t number) {
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, ',');
    return digits;
}

PhraseExplorerModel::PhraseExplorerModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_rows(std::make_shared<const std::vector<ResultRow>>()),
      m_askedRows(m_rows),
      m_stopWords(std::make_shared<const EdgeStopWords>(EdgeStopWords::english())),
      m_values(std::make_shared<const ValueColumns>()),
      m_askedValues(m_values),
      m_derived(std::make_unique<Derived>()) {
    m_worker = std::thread([this] { workerLoop(); });
}

PhraseExplorerModel::~PhraseExplorerModel() {
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
        m_newest = 0;  // no job has generation 0: a running one stops
    }
    m_wake.notify_one();
    m_worker.join();
}

void PhraseExplorerModel::setRows(Rows rows) {
    m_askedRows = rows ? std::move(rows) : std::make_shared<const std::vector<ResultRow>>();
    // The window opens on these rows: there is nothing yet to keep responsive while they sort.
    waitForFilter();
}

void PhraseExplorerModel::setRows(std::vector<ResultRow> rows) {
    setRows(std::make_shared<const std::vector<ResultRow>>(std::move(rows)));
}

void PhraseExplorerModel::setValueColumns(std::shared_ptr<const ValueColumns> columns) {
    if (!columns) columns = std::make_shared<const ValueColumns>();
    if (*columns == *m_values) return;
    // The header changes at once; the rows follow with the next filter.
    beginResetModel();
    m_values = std::move(columns);
    m_askedValues = m_values;
    if (m_sortColumn >= columnCount()) {
        m_sortColumn = kFrequency;
        m_sortOrder = Qt::DescendingOrder;
    }
    if (m_shownSortColumn >= columnCount()) m_shownSortColumn = -1;
    endResetModel();
    waitForFilter();
}

void PhraseExplorerModel::replaceRows(Rows rows, std::shared_ptr<const ValueColumns> values,
                                      int sortColumn, Qt::SortOrder sortOrder) {
    m_askedRows = rows ? std::move(rows) : std::make_shared<const std::vector<ResultRow>>();
    m_askedValues = values ? std::move(values) : std::make_shared<const ValueColumns>();
    const int columns = kColumnCount + static_cast<int>(m_askedValues->size());
    if (sortColumn >= 0 && sortColumn < columns) {
        m_sortColumn = sortColumn;
        m_sortOrder = sortOrder;
    } else if (m_sortColumn >= columns) {
        m_sortColumn = kFrequency;
        m_sortOrder = Qt::DescendingOrder;
    }
    ask();
}

void PhraseExplorerModel::setStopWords(EdgeStopWords words) {
    m_stopWords = std::make_shared<const EdgeStopWords>(std::move(words));
    if (m_filter.hideEdgeStopWords) ask();
}

void PhraseExplorerModel::setFilter(const Filter& filter) {
    m_filter = filter;
    ask();
}

void PhraseExplorerModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) return;
    if (column == m_sortColumn && order == m_sortOrder) return;
    m_sortColumn = column;
    m_sortOrder = order;
    ask();
}

PhraseExplorerModel::Job PhraseExplorerModel::newJob() {
    Job job;
    job.generation = ++m_askedGeneration;
    job.rows = m_askedRows;
    job.stopWords = m_stopWords;
    job.values = m_askedValues;
    job.filter = m_filter;
    job.sortColumn = m_sortColumn;
    job.sortOrder = m_sortOrder;
    m_newest = job.generation;
    return job;
}

void PhraseExplorerModel::ask() {
    {
        const std::lock_guard lock(m_lock);
        m_pending = newJob();
    }
    m_wake.notify_one();
}

void PhraseExplorerModel::waitForFilter() {
    Job job;
    {
        const std::lock_guard lock(m_lock);
        m_pending.reset();
        job = newJob();  // a job the worker is running stops as stale
    }
    if (std::optional<Result> result = run(job)) show(std::move(*result));
}

void PhraseExplorerModel::workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || m_pending; });
            if (m_stopping) return;
            job = std::move(*m_pending);
            m_pending.reset();
        }
        std::optional<Result> result = run(job);
        if (!result) continue;
        auto shared = std::make_shared<Result>(std::move(*result));
        QMetaObject::invokeMethod(
            this, [this, shared] { show(std::move(*shared)); }, Qt::QueuedConnection);
    }
}

std::optional<PhraseExplorerModel::Result> PhraseExplorerModel::run(const Job& job) {
    const std::lock_guard lock(m_derivedLock);
    const auto stale = [&] { return m_newest.load() != job.generation; };
    if (stale()) return std::nullopt;
    Derived& derived = *m_derived;
    if (derived.rows != job.rows) derived.reset(job.rows);
    if (stale()) return std::nullopt;
    const std::vector<uint32_t>& order = derived.sorted(job.sortColumn, job.sortOrder, job.values);
    const Filter& filter = job.filter;
    const std::vector<char>* edges =
        filter.hideEdgeStopWords ? &derived.edges(job.stopWords) : nullptr;
    const std::vector<char>* folded =
        filter.foldNested ? &derived.folded(filter.minRows, edges, job.stopWords) : nullptr;

    Result result;
    result.generation = job.generation;
    result.rows = job.rows;
    result.values = job.values;
    result.sortColumn = job.sortColumn;
    result.sortOrder = job.sortOrder;
    std::string words;
    QRegularExpression regex;
    if (filter.regex) {
        regex = QRegularExpression(filter.text, QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::UseUnicodePropertiesOption);
        result.regexValid = regex.isValid();
        // An unfinished expression filters nothing by text while it is being typed.
        if (!result.regexValid || filter.text.isEmpty()) regex = QRegularExpression();
    } else {
        words = phraseWords(filter.text);
    }
    const bool byRegex = !regex.pattern().isEmpty();
    std::optional<PhraseExpression> expression;
    if (byRegex) expression.emplace(regex);
    const std::string_view allText = derived.orderedText;
    // Lets through the rows from `begin` to `end` of the order into `shown`; false when the job
    // went stale meanwhile. Each thread calling it matches with a matcher of its own.
    const auto filterRange = [&](size_t begin, size_t end, std::vector<uint32_t>& shown) {
        std::optional<PhraseExpression::Matcher> matcher;
        if (byRegex) matcher.emplace(*expression);
        for (size_t i = begin; i < end; ++i) {
            if ((i - begin) % kStaleCheckEvery == 0 && stale()) return false;
            const Derived::Numbers& numbers = derived.orderedNumbers[i];
            if (numbers.frequency < filter.minFrequency || numbers.rows < filter.minRows) continue;
            const uint32_t index = order[i];
            if (folded && (*folded)[index]) continue;
            if (edges && (*edges)[index]) continue;
            const size_t start = derived.orderedStart[i];
            const std::string_view phrase =
                allText.substr(start, derived.orderedStart[i + 1] - start - 1);
            if (byRegex) {
                if (!matcher->matches(phrase)) continue;
            } else if (!words.empty() && !containsWords(phrase, words)) {
                continue;
            }
            shown.push_back(index);
        }
        return true;
    };
    const size_t count = order.size();
    if (!byRegex || count < kParallelRows) {
        if (!filterRange(0, count, result.shown)) return std::nullopt;
        return result;
    }
    // Matching an expression a million times is the slowest filter: the two halves of the order
    // are matched at once.
    const size_t half = count / 2;
    std::vector<uint32_t> secondHalf;
    bool firstDone = false;
    bool secondDone = false;
    inParallel([&] { firstDone = filterRange(0, half, result.shown); },
               [&] { secondDone = filterRange(half, count, secondHalf); });
    if (!firstDone || !secondDone) return std::nullopt;
    result.shown.insert(result.shown.end(), secondHalf.begin(), secondHalf.end());
    return result;
}

void PhraseExplorerModel::show(Result result) {
    // A result that is no longer the newest is dropped: the newer one is on its way.
    if (result.generation != m_askedGeneration) return;

    // The selected rows, by their row in the list, to select them again where they now stand.
    std::vector<uint32_t> selected;
    int currentColumn = -1;
    uint32_t current = 0;
    if (m_selection && result.rows == m_rows) {
        const QItemSelection selection = m_selection->selection();
        size_t count = 0;
        for (const QItemSelectionRange& range : selection) count += range.height();
        if (count <= kMostKeptSelected) {
            for (const QItemSelectionRange& range : selection) {
                for (int row = range.top(); row <= range.bottom(); ++row) {
                    if (row < shownCount()) selected.push_back(m_shown[row]);
                }
            }
        }
        const QModelIndex currentIndex = m_selection->currentIndex();
        if (currentIndex.isValid() && currentIndex.row() < shownCount()) {
            current = m_shown[currentIndex.row()];
            currentColumn = currentIndex.column();
        }
    }

    beginResetModel();
    m_rows = std::move(result.rows);
    if (result.values) m_values = std::move(result.values);
    m_shown = std::move(result.shown);
    m_regexValid = result.regexValid;
    m_shownSortColumn = result.sortColumn;
    m_shownSortOrder = result.sortOrder;
    m_shownGeneration = result.generation;
    endResetModel();

    if (!selected.empty() || currentColumn >= 0) {
        std::vector<char> wanted(m_rows->size(), 0);
        for (const uint32_t row : selected) wanted[row] = 1;
        QItemSelection again;
        int runStart = -1;
        int currentRow = -1;
        for (int row = 0; row <= shownCount(); ++row) {
            const bool in = row < shownCount() && wanted[m_shown[row]];
            if (in && runStart < 0) runStart = row;
            if (!in && runStart >= 0) {
                again.select(index(runStart, 0), index(row - 1, columnCount() - 1));
                runStart = -1;
            }
            if (row < shownCount() && currentColumn >= 0 && m_shown[row] == current) {
                currentRow = row;
            }
        }
        if (currentRow >= 0) {
            m_selection->setCurrentIndex(index(currentRow, currentColumn),
                                         QItemSelectionModel::NoUpdate);
        }
        if (!again.isEmpty()) m_selection->select(again, QItemSelectionModel::ClearAndSelect);
    }
    emit filterApplied();
}

int PhraseExplorerModel::shownRowOf(const QString& phrase) const {
    const std::string wanted = phrase.toStdString();
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if ((*m_rows)[m_shown[i]].phrase == wanted) return static_cast<int>(i);
    }
    return -1;
}

std::vector<ResultRow> PhraseExplorerModel::mostFrequentShown(size_t n) const {
    const std::vector<ResultRow>& all = *m_rows;
    std::vector<uint32_t> best(std::min(n, m_shown.size()));
    // In the table's first order they are the first rows shown; any other order has every
    // shown row looked at, scattered over the heap.
    if (m_shownSortColumn == kFrequency && m_shownSortOrder == Qt::DescendingOrder) {
        std::copy_n(m_shown.begin(), best.size(), best.begin());
    } else {
        std::partial_sort_copy(m_shown.begin(), m_shown.end(), best.begin(), best.end(),
                               [&](uint32_t a, uint32_t b) {
                                   const ResultRow& x = all[a];
                                   const ResultRow& y = all[b];
                                   if (x.frequency != y.frequency) return x.frequency > y.frequency;
                                   return x.phrase < y.phrase;
                               });
    }
    std::vector<ResultRow> rows;
    rows.reserve(best.size());
    for (const uint32_t index : best) rows.push_back(all[index]);
    return rows;
}

std::vector<std::pair<ResultRow, Decimal>> PhraseExplorerModel::largestShown(size_t column,
                                                                             size_t n) const {
    const ValueColumns& values = *m_values;
    std::vector<std::pair<ResultRow, Decimal>> best;
    if (column >= values.size()) return best;
    const std::vector<ResultRow>& all = *m_rows;
    const auto take = [&](uint32_t index) {
        if (std::optional<Decimal> value = values.value(all[index], column)) {
            best.emplace_back(all[index], *value);
        }
    };
    const int sortColumn = kColumnCount + static_cast<int>(column);
    if (m_shownSortColumn == sortColumn && m_shownSortOrder == Qt::DescendingOrder) {
        for (size_t i = 0; i < m_shown.size() && best.size() < n; ++i) take(m_shown[i]);
    } else if (m_shownSortColumn == sortColumn) {
        // Lowest first, the rows without a value after them: the largest are the last with one,
        // their ties Z to A. The whole tie at the cut is taken, then each tie turned A to Z, so
        // that the chart shows what the opposite sort would put first.
        for (size_t i = m_shown.size(); i > 0; --i) {
            if (best.size() >= n) {
                const std::optional<Decimal> next = values.value(all[m_shown[i - 1]], column);
                if (best.empty() || !next || *next != best.back().second) break;
            }
            take(m_shown[i - 1]);
        }
        for (size_t begin = 0; begin < best.size();) {
            size_t end = begin + 1;
            while (end < best.size() && best[end].second == best[begin].second) ++end;
            std::reverse(best.begin() + static_cast<std::ptrdiff_t>(begin),
                         best.begin() + static_cast<std::ptrdiff_t>(end));
            begin = end;
        }
        if (best.size() > n) best.resize(n);
    } else {
        for (const uint32_t index : m_shown) take(index);
        const size_t kept = std::min(n, best.size());
        std::partial_sort(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(kept),
                          best.end(), [](const auto& a, const auto& b) {
                              const int by = a.second.compare(b.second);
                              return by != 0 ? by > 0 : a.first.phrase < b.first.phrase;
                          });
        best.resize(kept);
    }
    return best;
}

QString PhraseExplorerModel::statusText() const {
    return groupedNumber(m_shown.size()) + " of " + groupedNumber(m_rows->size()) + " phrases";
}

int PhraseExplorerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount();
}

int PhraseExplorerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount + static_cast<int>(m_values->size());
}

QVariant PhraseExplorerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shownCount()) return {};
    const ResultRow& row = shownRow(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == kPhrase) return QString::fromStdString(row.phrase);
        if (index.column() >= kColumnCount) {
            return QString::fromStdString(
                m_values->text(row, static_cast<size_t>(index.column() - kColumnCount)));
        }
        return groupedNumber(columnValue(row, index.column()));
    }
    if (role == Qt::TextAlignmentRole && index.column() != kPhrase) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant PhraseExplorerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kCaptions[] = {"Phrase", "Words", "Frequency", "Rows", "Files"};
    if (section >= kColumnCount && section < columnCount()) {
        return QString::fromStdString(
            m_values->caption(static_cast<size_t>(section - kColumnCount)));
    }
    if (section < 0 || section >= kColumnCount) return {};
    return QString(kCaptions[section]);
}

}  // namespace kestrium::app
