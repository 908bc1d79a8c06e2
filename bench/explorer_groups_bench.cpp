// The Phrase Explorer's groups on about a million generated phrases: how long choosing a group,
// comparing it with the rest, and going back to all of them take from the click to the table
// painted, and beside each the longest the window's thread was busy at once meanwhile (what a
// user feels as a stall). The rows are generated text split round-robin into five groups,
// counted with rows and files as a recount by group counts them.
//
// Usage: bench/explorer_groups_bench [RUNS] [MEGABYTES] [PNG]   (3 runs of 40 MB unless given;
// PNG: a picture of the window comparing group 1 with the rest)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/explorer/explorer_groups.h"
#include "app/explorer/phrase_explorer.h"
#include "app/explorer/phrase_explorer_model.h"
#include "counting/keyness.h"
#include "fake_desktop.h"
#include "text_generator.h"

using kestrium::app::GroupView;
using kestrium::app::PhraseExplorer;

namespace {

struct Timing {
    double shownMs = 0;
    double longestMs = 0;
};

// Runs `action`, then turns the event loop until the table shows `wanted` filtered, and paints
// it. A precise 1 ms timer tells how long the window's thread went without turning its loop.
Timing timed(PhraseExplorer& window, const GroupView& wanted, const std::function<void()>& action) {
    QElapsedTimer total;
    QElapsedTimer sinceTick;
    total.start();
    action();
    double longest = static_cast<double>(total.nsecsElapsed()) / 1e6;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start(1);
    while (!(window.groupView() == wanted) || window.model().filterPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    tick.stop();
    longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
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
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const size_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 40;

    QElapsedTimer making;
    making.start();
    const std::vector<int> lengths = {2, 3};
    auto groups = std::make_shared<kestrium::run::GroupedTally>();
    {
        kestrium::bench::TextGenerator generator;
        const std::vector<std::string> rows = generator.rows(megabytes << 20);
        constexpr size_t kGroups = 5;
        std::vector<std::vector<std::string_view>> lines(kGroups);
        for (size_t i = 0; i < rows.size(); ++i) lines[i % kGroups].push_back(rows[i]);
        for (size_t g = 0; g < kGroups; ++g) {
            groups->names.push_back(std::to_string(g + 1));
            kestrium::PhraseTally tally(lengths, true);
            tally.addLines(lines[g].data(), lines[g].size());
            groups->tallies.push_back(std::move(tally));
        }
    }
    // The whole tally a recount by group keeps beside the groups.
    auto whole = std::make_shared<const kestrium::PhraseTally>(
        kestrium::app::mergedTally(*groups, lengths, kestrium::Punctuation::Keep));
    auto all = std::make_shared<const std::vector<kestrium::ResultRow>>(whole->resultRows());
    std::printf("%zu phrases in 5 groups generated in %.1f s\n", all->size(),
                static_cast<double>(making.elapsed()) / 1000);

    // The comparison, step by step, off the window: the rest merged, the keyness, the rows.
    {
        QElapsedTimer step;
        step.start();
        kestrium::PhraseTally rest(lengths, false);
        for (size_t g = 1; g < groups->tallies.size(); ++g) rest.merge(groups->tallies[g]);
        const double mergeMs = static_cast<double>(step.nsecsElapsed()) / 1e6;
        step.restart();
        const size_t keyed = kestrium::keyPhrases(groups->tallies[0], rest, 2).size();
        const double keyMs = static_cast<double>(step.nsecsElapsed()) / 1e6;
        step.restart();
        const size_t rows = kestrium::app::keynessRows(*groups, 0).size();
        const double mergedRowsMs = static_cast<double>(step.nsecsElapsed()) / 1e6;
        step.restart();
        const size_t wholeRows = kestrium::app::keynessRows(*groups, 0, 2, whole.get()).size();
        std::printf(
            "group 1 against the rest: the rest merged %.0f ms, %zu key phrases %.0f ms; "
            "its rows (%zu) with the rest merged %.0f ms, from the whole tally (%zu) "
            "%.0f ms\n",
            mergeMs, keyed, keyMs, rows, mergedRowsMs, wholeRows,
            static_cast<double>(step.nsecsElapsed()) / 1e6);
    }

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
        kestrium::app::ExplorerCount count{all, {}, lengths};
        count.groups = groups;
        count.whole = whole;
        PhraseExplorer window(fakes.desktop(), count);
        window.show();
        QCoreApplication::processEvents();
        QComboBox* group = window.groupBox();
        QCheckBox* compare = window.compareBox();
        record("group 1", timed(window, {0, false}, [&] { group->setCurrentIndex(1); }));
        record("compare with the rest",
               timed(window, {0, true}, [&] { compare->setChecked(true); }));
        if (run == 0 && argc > 3) window.grab().save(QString::fromLocal8Bit(argv[3]));
        record("group 2, compared", timed(window, {1, true}, [&] { group->setCurrentIndex(2); }));
        record("compare off", timed(window, {1, false}, [&] { compare->setChecked(false); }));
        record("All", timed(window, {-1, false}, [&] { group->setCurrentIndex(0); }));
        std::printf("run %d done\n", run + 1);
        std::fflush(stdout);
    }

    std::printf("\n%zu phrases, %d runs; medians in ms\n\n", all->size(), runs);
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
