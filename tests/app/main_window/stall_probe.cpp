// Measures how long the window's event loop stalls while a counting run reads big files: a
// 10 ms timer records the largest gap between its ticks. Not a test: it prints the figure.
//
// Usage: kestrium_stall_probe FILE... (lengths 2 and 3 are counted)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "app/main_window/form1.h"
#include "app/main_window/results_model.h"
#include "fake_desktop.h"
#include "stall_meter.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrium_stall_probe FILE...\n");
        return 2;
    }
    using namespace kestrium::app;
    testing::FakeDesktop fakes;
    Form1 form(fakes.desktop());
    form.Form_Load();
    QStringList files;
    for (int i = 1; i < argc; ++i) files.append(QString::fromLocal8Bit(argv[i]));
    form.appendInputPaths(files);
    form.checkBox(0)->setChecked(true);
    form.checkBox(1)->setChecked(true);
    form.show();

    testing::StallMeter meter;
    QObject::connect(&form, &Form1::countingFinished, &app, &QApplication::quit);
    // The window's first paint is over before the measuring starts.
    QTimer::singleShot(500, [&] {
        meter.start();
        QTimer::singleShot(50, &form, &Form1::PushButton7_Click);
    });
    app.exec();
    std::printf(
        "run: %lld ms, rows listed: %d, longest event-loop stall: %lld ms (ending at %lld ms)\n",
        static_cast<long long>(meter.elapsed()), form.resultsModel().resultCount(),
        static_cast<long long>(meter.worst()), static_cast<long long>(meter.worstAt()));
    return 0;
}
