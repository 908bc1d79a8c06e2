// The Phrase Explorer's window on about a million generated phrases: how long it takes to open
// (the window built over the rows, the first filter, the first paint), to show each keystroke of
// a typed word and of a regular expression, a minimum frequency, the fold and stop-word toggles
// and a sort by a header. Each figure is from the action to the table painted with its result;
// beside it, the longest the window's thread was busy at once meanwhile (what a user feels as a
// stall). Medians of several runs, each with a new window. The phrases are handed over in no
// particular order; each run also opens a window over them as a count lists them (highest
// frequency first), as the main window hands them over. Each run's open is printed as it goes,
// to compare a process's first window with the later ones.
//
// Usage: bench/explorer_bench [RUNS] [PHRASES] [PNG]   (5 runs, 1,000,000 phrases unless given;
// PNG: a picture of the window after the typed word, to look at)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/desktop/desktop.h"
#include "app/explorer/phrase_explorer.h"
#include "app/explorer/phrase_explorer_model.h"
#include "counting/phrase_filters.h"
#include "counting/result_order.h"
#include "fake_desktop.h"

namespace {

using kestrium::ResultRow;
using kestrium::app::PhraseExplorer;
using kestrium::app::PhraseExplorerModel;

// A vocabulary of `size` made-up words, the English stop words among the most frequent.
std::vector<std::string> vocabulary(size_t size) {
    static const char* const kSyllables[] = {"ka", "lo",  "mi",  "ten", "ras", "vo",  "pe", "dun",
                                             "si", "gar", "ul",  "be",  "no",  "tri", "fa", "zen",
                                             "ho", "qui", "mar", "el",  "tos", "ri",  "wa", "chi"};
    constexpr size_t kCount = std::size(kSyllables);
    std::vector<std::string> words;
    const auto stopWords = kestrium::englishStopWordList();
    for (size_t i = 0; i < stopWords.size(); i += 2) words.emplace_back(stopWords[i]);
    for (size_t n = 0; words.size() < size; ++n) {
        std::string word;
        size_t rest = n;
        do {
            word += kSyllables[rest % kCount];
            rest /= kCount;
        } while (rest != 0);
        if (word.size() > 2) words.push_back(word);
    }
    return words;
}

// Distinct phrases of 2 to 4 words, the words Zipf-like, the frequencies falling off with the
// phrase's rank; about a third of the shorter ones lie inside a longer one with its frequency (so
// they fold). Rows are at most the frequency, files 1 to 4. In no particular order.
std::shared_ptr<const std::vector<ResultRow>> phrases(size_t count) {
    const std::vector<std::string> words = vocabulary(50000);
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double logSize = std::log(static_cast<double>(words.size()));
    const auto word = [&]() -> const std::string& {
        const auto rank = static_cast<size_t>(std::exp(unit(random) * logSize)) - 1;
        return words[std::min(rank, words.size() - 1)];
    };
    auto rows = std::make_shared<std::vector<ResultRow>>();
    rows->reserve(count);
    std::unordered_set<std::string> listed;
    listed.reserve(count * 2);
    const auto add = [&](const std::vector<const std::string*>& of, size_t first, size_t length,
                         uint64_t frequency) {
        std::string phrase = *of[first];
        for (size_t i = first + 1; i < first + length; ++i) phrase += ' ' + *of[i];
        if (rows->size() >= count || !listed.insert(phrase).second) return;
        const uint64_t inRows = 1 + random() % frequency;
        rows->push_back(
            {std::move(phrase), static_cast<int>(length), frequency, inRows, 1 + random() % 4});
    };
    std::vector<const std::string*> picked;
    for (size_t rank = 1; rows->size() < count; ++rank) {
        const auto frequency =
            2 + static_cast<uint64_t>(200000.0 / std::pow(static_cast<double>(rank), 0.9));
        const size_t length = 2 + random() % 3;
        picked.clear();
        for (size_t i = 0; i < length; ++i) picked.push_back(&word());
        add(picked, 0, length, frequency);
        if (length > 2 && random() % 3 == 0) add(picked, random() % 2, length - 1, frequency);
    }
    std::shuffle(rows->begin(), rows->end(), random);
    return rows;
}

struct Timing {
    double shownMs = 0;    // from the action to the table painted with its result
    double longestMs = 0;  // the longest the window's thread was busy at once meanwhile
};

// Runs `action`, then lets the event loop run until the table shows the result, and paints it. A
// timer of 1 ms tells how long the window's thread went without turning its event loop.
Timing timed(PhraseExplorer& window, const std::function<void()>& action) {
    QElapsedTimer total;
    QElapsedTimer sinceTick;
    total.start();
    action();
    double longest = static_cast<double>(total.nsecsElapsed()) / 1e6;
    if (window.model().filterPending()) {
        QEventLoop loop;
        QObject::connect(&window.model(), &PhraseExplorerModel::filterApplied, &loop, [&] {
            if (!window.model().filterPending()) loop.quit();
        });
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        tick.start(1);
        loop.exec();
        longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    }
    sinceTick.start();
    window.table()->viewport()->repaint();
    longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    return {static_cast<double>(total.nsecsElapsed()) / 1e6, longest};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;

    QElapsedTimer making;
    making.start();
    const auto rows = phrases(count);
    std::printf("%zu phrases generated in %.1f s\n", rows->size(),
                static_cast<double>(making.elapsed()) / 1000);
    // The same phrases as a count hands them to the window: highest frequency first.
    auto listed = std::make_shared<std::vector<ResultRow>>(*rows);
    kestrium::sortResultRows(*listed, kestrium::ResultOrder::Descending);
    const std::shared_ptr<const std::vector<ResultRow>> countOrder = std::move(listed);

    // Actions in the order they are measured; several figures per run for the typed ones.
    std::vector<std::string> names;
    std::map<std::string, std::vector<double>> shown;
    std::map<std::string, std::vector<double>> longest;
    const auto record = [&](const std::string& name, Timing timing) {
        if (!shown.contains(name)) names.push_back(name);
        shown[name].push_back(timing.shownMs);
        longest[name].push_back(timing.longestMs);
    };

    for (int run = 0; run < runs; ++run) {
        kestrium::app::testing::FakeDesktop fakes;
        std::unique_ptr<PhraseExplorer> window;
        QElapsedTimer open;
        open.start();
        window = std::make_unique<PhraseExplorer>(
            fakes.desktop(), kestrium::app::ExplorerCount{rows, {}, {2, 3, 4}});
        window->show();
        QCoreApplication::processEvents();
        window->repaint();
        const double openMs = static_cast<double>(open.nsecsElapsed()) / 1e6;
        record("open (window, first filter, first paint)", {openMs, openMs});
        std::printf("run %d: open %.0f ms\n", run + 1, openMs);
        {
            kestrium::app::testing::FakeDesktop listedFakes;
            QElapsedTimer openListed;
            openListed.start();
            PhraseExplorer listedWindow(listedFakes.desktop(),
                                        kestrium::app::ExplorerCount{countOrder, {}, {2, 3, 4}});
            listedWindow.show();
            QCoreApplication::processEvents();
            listedWindow.repaint();
            const double listedMs = static_cast<double>(openListed.nsecsElapsed()) / 1e6;
            record("open over the rows as a count lists them", {listedMs, listedMs});
        }

        PhraseExplorer& w = *window;
        const QString typed = "kalo";  // one word of the vocabulary, typed letter by letter
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            record("typed word, each keystroke",
                   timed(w, [&] { w.filterText()->setText(typed.left(i)); }));
        }
        if (run == 0 && argc > 3) w.grab().save(QString::fromLocal8Bit(argv[3]));
        record("clear the field", timed(w, [&] { w.filterText()->clear(); }));
        record("regular expression on (empty field)",
               timed(w, [&] { w.regexBox()->setChecked(true); }));
        const QString regex = "^mi.* ka";
        for (qsizetype i = 1; i <= regex.size(); ++i) {
            record("regular expression, each keystroke",
                   timed(w, [&] { w.filterText()->setText(regex.left(i)); }));
        }
        record("regular expression off", timed(w, [&] {
                   w.filterText()->clear();
                   w.regexBox()->setChecked(false);
               }));
        record("minimum frequency 5", timed(w, [&] { w.minFrequencyBox()->setValue(5); }));
        record("minimum frequency 0", timed(w, [&] { w.minFrequencyBox()->setValue(0); }));
        record("fold on (first use)", timed(w, [&] { w.foldBox()->setChecked(true); }));
        record("fold off", timed(w, [&] { w.foldBox()->setChecked(false); }));
        record("fold on again", timed(w, [&] { w.foldBox()->setChecked(true); }));
        record("fold off again", timed(w, [&] { w.foldBox()->setChecked(false); }));
        record("stop words on (first use)", timed(w, [&] { w.stopWordsBox()->setChecked(true); }));
        record("stop words off", timed(w, [&] { w.stopWordsBox()->setChecked(false); }));
        record("sort by phrase (header)", timed(w, [&] {
                   w.table()->sortByColumn(PhraseExplorerModel::kPhrase, Qt::AscendingOrder);
               }));
        record("sort by frequency again", timed(w, [&] {
                   w.table()->sortByColumn(PhraseExplorerModel::kFrequency, Qt::DescendingOrder);
               }));
        std::printf("run %d done\n", run + 1);
        std::fflush(stdout);
    }

    std::printf("\n%zu phrases, %d runs; medians in ms\n\n", rows->size(), runs);
    std::printf(
        "| action | shown (median) | shown (worst) | longest stall of the window's thread "
        "(median) |\n|---|---|---|---|\n");
    for (const std::string& name : names) {
        const std::vector<double>& times = shown[name];
        std::printf("| %s | %.0f | %.0f | %.0f |\n", name.c_str(), median(times),
                    *std::max_element(times.begin(), times.end()), median(longest[name]));
    }
    return 0;
}
