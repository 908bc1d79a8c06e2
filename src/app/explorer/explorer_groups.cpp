// The explorer's groups: merged, one alone, or one against the rest, worked out off the window's
// thread.
#include "explorer_groups.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/desktop/background_tasks.h"
#include "counting/keyness.h"
#include "counting/unicode_text.h"
#include "app/explorer/phrase_explorer_model.h"

namespace kestrium::app {

namespace {

// A tally like `like` (lengths, punctuation, range, sums) with nothing in it yet.
PhraseTally emptyLike(const PhraseTally& like, bool range) {
    return PhraseTally(like.lengths(), range || like.sumColumns() > 0, like.punctuation(),
                       like.sumColumns());
}

}  // namespace

PhraseTally mergedTally(const run::GroupedTally& groups, const std::vector<int>& lengths,
                        Punctuation punctuation) {
    if (groups.tallies.empty()) return PhraseTally(lengths, true, punctuation);
    PhraseTally merged = emptyLike(groups.tallies.front(), groups.tallies.front().countsRange());
    for (const PhraseTally& tally : groups.tallies) merged.merge(tally);
    return merged;
}

std::vector<ResultRow> groupRows(const run::GroupedTally& groups, size_t group) {
    return groups.tallies.at(group).resultRows();
}

namespace {

// The keyness of the target against the whole less the target: each phrase of the whole once,
// beside its count in the target, where merging the other groups would copy them all.
std::vector<KeyPhrase> keyPhrasesAgainstRest(const PhraseTally& target, const PhraseTally& whole,
                                             uint64_t minFrequency) {
    std::vector<KeyPhrase> found[2];
    whole.visitBeside(
        target,
        [&](size_t part, std::string_view phrase, int words, uint64_t total, uint64_t a) {
            if (total < minFrequency || total == 0) return;
            KeyPhrase k{std::string(phrase), words, a, total - a, 0, 0};
            measureKeyness(a, k.reference, target.occurrences(words),
                           whole.occurrences(words) - target.occurrences(words), k.g2, k.logRatio);
            found[part].push_back(std::move(k));
        },
        2);
    std::vector<KeyPhrase> keyed = std::move(found[0]);
    keyed.insert(keyed.end(), std::make_move_iterator(found[1].begin()),
                 std::make_move_iterator(found[1].end()));
    sortKeyPhrases(keyed);
    return keyed;
}

}  // namespace

std::vector<ResultRow> keynessRows(const run::GroupedTally& groups, size_t group,
                                   uint64_t minFrequency, const PhraseTally* whole) {
    const PhraseTally& target = groups.tallies.at(group);
    std::vector<KeyPhrase> keyed;
    if (whole) {
        keyed = keyPhrasesAgainstRest(target, *whole, minFrequency);
    } else {
        // The rest as the command line's --keyness merges it: frequencies only.
        PhraseTally reference(target.lengths(), false, target.punctuation());
        for (size_t g = 0; g < groups.tallies.size(); ++g) {
            if (g != group) reference.merge(groups.tallies[g]);
        }
        keyed = keyPhrases(target, reference, minFrequency);
    }

    // Each key phrase's rows, files and totals in the group, looked up by its text: a million
    // look-ups cost less than listing the group's phrases in order to match them.
    const size_t sumCount = target.sumColumns();
    std::vector<ResultRow> rows;
    rows.reserve(keyed.size());
    for (const KeyPhrase& k : keyed) {
        ResultRow row;
        row.phrase = k.phrase;
        row.words = k.words;
        row.frequency = k.frequency;
        if (k.frequency > 0) {
            const PhraseRange range = target.range(k.phrase);
            row.rows = range.rows;
            row.files = range.files;
            if (const Decimal* sums = target.sums(k.phrase)) row.sums.assign(sums, sums + sumCount);
        }
        row.sums.resize(sumCount);
        row.sums.push_back(Decimal::fromInteger(static_cast<int64_t>(k.reference)));
        // Both measures are defined, or neither: each needs phrases of the length on both sides.
        const std::optional<std::string> g2 = keynessText(k.g2);
        const std::optional<std::string> logRatio = keynessText(k.logRatio);
        if (g2 && logRatio) {
            if (const auto value = Decimal::fromPlainText(*g2)) row.sums.push_back(*value);
            if (const auto value = Decimal::fromPlainText(*logRatio)) row.sums.push_back(*value);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString groupLabel(const run::GroupedTally& groups, size_t group) {
    const std::string& name = groups.names.at(group);
    const uint64_t lines = groups.tallies.at(group).lines();
    return (name.empty() ? QString("(empty)") : QString::fromStdString(name)) + " (" +
           groupedNumber(lines) + (lines == 1 ? " row)" : " rows)");
}

GroupRowsWorker::GroupRowsWorker(QObject* parent)
    : QObject(parent), m_tasks(new BackgroundTasks(this)) {}

GroupRowsWorker::~GroupRowsWorker() {
    m_tasks->cancel();
    m_tasks->wait();
}

void GroupRowsWorker::request(std::shared_ptr<const run::GroupedTally> groups, Rows all,
                              GroupView view, std::shared_ptr<const PhraseTally> whole) {
    // An older request's rows would only be dropped: it is told to stop, and not waited for.
    m_tasks->cancel();
    if (!groups || view.group < 0 || static_cast<size_t>(view.group) >= groups->names.size()) {
        view = GroupView{};
    }
    auto rows = std::make_shared<Rows>(all);
    m_tasks->start(
        [groups, view, rows, whole](TaskControl& control) {
            if (view.group < 0 || control.cancelled()) return;
            const auto group = static_cast<size_t>(view.group);
            *rows = std::make_shared<const std::vector<ResultRow>>(
                view.compare && groups->names.size() > 1
                    ? keynessRows(*groups, group, 2, whole.get())
                    : groupRows(*groups, group));
        },
        [this, view, rows](std::exception_ptr failure) {
            // Out of memory for one group's rows leaves the table as it was.
            if (failure) return;
            emit ready(view, *rows);
        });
}

void GroupRowsWorker::release(Rows rows) {
    auto held = std::make_shared<Rows>(std::move(rows));
    m_tasks->start([held](TaskControl&) { held->reset(); }, [](std::exception_ptr) {});
}

bool GroupRowsWorker::running() const {
    return m_tasks->running();
}

void GroupRowsWorker::cancel() {
    m_tasks->cancel();
}

void GroupRowsWorker::wait() {
    while (m_tasks->running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_tasks->running()) QThread::msleep(1);
    }
}

}  // namespace kestrium::app
