// Measures how long the window's event loop stalls while the occurrences pane lists every
// occurrence of a phrase in big files: a 10 ms timer records the largest gap between its ticks
// from the first search (capped) through Show All to the last occurrence listed. Not a test: it
// prints the figures.
//
// Usage: kestrium_occurrence_stall_probe PHRASE FILE...
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/explorer/occurrences_pane.h"
#include "fake_desktop.h"
#include "stall_meter.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrium_occurrence_stall_probe PHRASE FILE...\n");
        return 2;
    }
    using namespace kestrium::app;
    testing::FakeMessageBoxes messages;
    testing::FakeDesktopShell shell;
    OccurrencesPane pane(messages, shell);
    pane.resize(1100, 600);
    pane.show();
    OccurrenceQuery query;
    query.phrase = argv[1];
    for (int i = 2; i < argc; ++i) query.files.emplace_back(argv[i]);

    testing::StallMeter meter;
    qint64 cappedAt = 0;
    // The first search stops at the cap; Show All then lists every occurrence.
    QObject::connect(&pane, &OccurrencesPane::searchFinished, [&] {
        if (pane.showAllButton()->isEnabled()) {
            cappedAt = meter.elapsed();
            pane.showAllButton()->click();
        } else {
            app.quit();
        }
    });
    // The window's first paint is over before the measuring starts.
    QTimer::singleShot(500, [&] {
        meter.start();
        QTimer::singleShot(50, [&] { pane.showOccurrences(query); });
    });
    app.exec();
    std::printf(
        "run: %lld ms (cap reached at %lld ms), occurrences listed: %d, status: %s\n"
        "longest event-loop stall: %lld ms (ending at %lld ms)\n",
        static_cast<long long>(meter.elapsed()), static_cast<long long>(cappedAt),
        pane.occurrenceCount(), pane.statusLine()->text().toStdString().c_str(),
        static_cast<long long>(meter.worst()), static_cast<long long>(meter.worstAt()));
    return 0;
}
