// kestrium: the window that counts the phrases used most often in spreadsheet files.
#include <QApplication>
#include <QScreen>

#include "app/desktop/qt_desktop.h"
#include "app/main_window/form1.h"
#include "filelist/program_data.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    using namespace kestrium::app;

    QtMessageBoxes messages;
    QtFileDialogs files;
    QtClipboard clipboard;
    QtDesktopShell shell;
    QtSettingsStore settings;
    BridgeSpreadsheetApp spreadsheet;
    Form1 form(Desktop{messages, files, clipboard, shell, settings, spreadsheet});
    messages.setParent(&form);
    files.setParent(&form);
    // Installed, the images and samples are in the data folder rather than beside the program.
    form.setProgramFolder(QString::fromStdString(kestrium::filelist::programDataFolder(
        QCoreApplication::applicationDirPath().toStdString(), KESTRIUM_DATA_FROM_PROGRAM)));

    if (!form.Form_Load()) return 1;

    if (const QScreen* screen = form.screen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    return QApplication::exec();
}
