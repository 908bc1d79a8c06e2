/*
 * Keeps every ResultRow in m_rows, an index list m_order sorted by the current column, and
 * m_shown, the part of m_order the filter lets through. setRows and sort rebuild m_order with
 * sortAll and then call refilter, while setFilter only calls refilter. The flags for folding and
 * stop-word edges are worked out for all rows the first time a filter needs them and are dropped
 * by setRows. The view's rows and shownRowOf reach m_rows through m_shown.
 */
#include "phrase_explorer_model.h"

#include <algorithm>
#include <string_view>

#include "counting/phrase_filters.h"

namespace kestrium::app {

namespace {

// The filter's words as the tally writes a phrase: lower-cased, single spaces.
std::string phraseWords(const QString& text) {
    // simplified trims the ends and turns each run of white space into one space, so "  Nice   DAY
    // " gives "nice day".
    return text.toLower().simplified().toStdString();
}

// Whether `words` stands in `phrase` as whole words.
bool containsWords(std::string_view phrase, std::string_view words) {
    // Each search restarts one past the last hit, so "day" in "today day" is first found at 2
    // (after 'o', rejected) and then at 6, which passes.
    for (size_t at = phrase.find(words); at != std::string_view::npos;
         at = phrase.find(words, at + 1)) {
        const size_t end = at + words.size();
        if ((at == 0 || phrase[at - 1] == ' ') && (end == phrase.size() || phrase[end] == ' ')) {
            return true;
        }
    }
    return false;
}

// kPhrase and any other column give 0; callers handle the phrase column before they get here.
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

}  // namespace

QString groupedNumber(uint64_t number) {
    QString digits = QString::number(number);
    // Commas go in from the right, so positions to the left stay put: "1234567" gets one at 4,
    // then at 1, giving "1,234,567".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, ',');
    return digits;
}

PhraseExplorerModel::PhraseExplorerModel(QObject* parent) : QAbstractTableModel(parent) {}

void PhraseExplorerModel::setRows(std::vector<ResultRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // The cached flags are indexed by row, so new rows make them stale.
    m_foldedOutKnown = false;
    m_edgeStopWordsKnown = false;
    m_foldedOut.clear();
    m_edgeStopWords.clear();
    sortAll();
    endResetModel();
    // refilter runs its own model reset after this one, which fills m_shown for the new rows.
    refilter();
}

void PhraseExplorerModel::setFilter(const Filter& filter) {
    m_filter = filter;
    refilter();
}

// A linear search over the shown rows with an exact match, so a phrase that the filter hides gives
// -1.
int PhraseExplorerModel::shownRowOf(const QString& phrase) const {
    const std::string wanted = phrase.toStdString();
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (m_rows[m_shown[i]].phrase == wanted) return static_cast<int>(i);
    }
    return -1;
}

QString PhraseExplorerModel::statusText() const {
    return groupedNumber(m_shown.size()) + " of " + groupedNumber(m_rows.size()) + " phrases";
}

int PhraseExplorerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount();
}

int PhraseExplorerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant PhraseExplorerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shownCount()) return {};
    const ResultRow& row = shownRow(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == kPhrase) return QString::fromStdString(row.phrase);
        // Numbers are shown grouped, and sorting uses the raw values from columnValue, not this
        // text.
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
    if (section < 0 || section >= kColumnCount) return {};
    return QString(kCaptions[section]);
}

void PhraseExplorerModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    // An unchanged column and order skip the full sort.
    if (column == m_sortColumn && order == m_sortOrder) return;
    m_sortColumn = column;
    m_sortOrder = order;
    sortAll();
    refilter();
}

void PhraseExplorerModel::sortAll() {
    m_order.resize(m_rows.size());
    for (size_t i = 0; i < m_order.size(); ++i) m_order[i] = static_cast<uint32_t>(i);
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    const int column = m_sortColumn;
    std::sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) {
        const ResultRow& x = m_rows[a];
        const ResultRow& y = m_rows[b];
        if (column == kPhrase) return descending ? y.phrase < x.phrase : x.phrase < y.phrase;
        const uint64_t u = columnValue(x, column);
        const uint64_t v = columnValue(y, column);
        if (u != v) return descending ? v < u : u < v;
        // Equal values fall back to the phrase, A to Z, in both directions.
        return x.phrase < y.phrase;
    });
}

const std::vector<char>& PhraseExplorerModel::foldedOut() {
    if (!m_foldedOutKnown) {
        // foldNested keeps the order of the rows it leaves, so one walk matches them back.
        std::vector<ResultRow> kept = m_rows;
        foldNested(kept);
        // 1 marks a row folding leaves out. If rows A, B, C come back as A, C, the walk matches A
        // at 0 and C at 2, so only B keeps its 1.
        m_foldedOut.assign(m_rows.size(), 1);
        size_t next = 0;
        for (size_t i = 0; i < m_rows.size() && next < kept.size(); ++i) {
            if (m_rows[i].phrase == kept[next].phrase) {
                m_foldedOut[i] = 0;
                ++next;
            }
        }
        m_foldedOutKnown = true;
    }
    return m_foldedOut;
}

const std::vector<char>& PhraseExplorerModel::edgeStopWords() {
    if (!m_edgeStopWordsKnown) {
        const EdgeStopWords words = EdgeStopWords::english();
        m_edgeStopWords.resize(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_edgeStopWords[i] = words.atEdge(m_rows[i].phrase) ? 1 : 0;
        }
        m_edgeStopWordsKnown = true;
    }
    return m_edgeStopWords;
}

bool PhraseExplorerModel::passes(uint32_t index, const std::string& words,
                                 const QRegularExpression& regex) const {
    const ResultRow& row = m_rows[index];
    // This method is const and reads the flag caches directly, so refilter must fill them first.
    if (row.frequency < m_filter.minFrequency || row.rows < m_filter.minRows) return false;
    if (m_filter.foldNested && m_foldedOut[index]) return false;
    if (m_filter.hideEdgeStopWords && m_edgeStopWords[index]) return false;
    // In regex mode an empty or invalid pattern falls through to `words`, which is empty there, so
    // every row passes on text.
    if (regex.isValid() && !regex.pattern().isEmpty()) {
        return regex.match(QString::fromStdString(row.phrase)).hasMatch();
    }
    return words.empty() || containsWords(row.phrase, words);
}

void PhraseExplorerModel::refilter() {
    // The caches are filled here, before the loop, for the const passes to read.
    if (m_filter.foldNested) foldedOut();
    if (m_filter.hideEdgeStopWords) edgeStopWords();
    std::string words;
    QRegularExpression regex;
    m_regexValid = true;
    if (m_filter.regex) {
        regex =
            QRegularExpression(m_filter.text, QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::UseUnicodePropertiesOption);
        m_regexValid = regex.isValid();
        // An unfinished expression filters nothing by text while it is being typed.
        if (!m_regexValid) regex = QRegularExpression();
    } else {
        words = phraseWords(m_filter.text);
    }
    beginResetModel();
    m_shown.clear();
    // Walking m_order keeps the shown rows in sort order with no new sort.
    for (uint32_t index : m_order) {
        if (passes(index, words, regex)) m_shown.push_back(index);
    }
    endResetModel();
}

}  // namespace kestrium::app
