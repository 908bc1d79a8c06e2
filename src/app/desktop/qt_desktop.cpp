// Qt implementations of the desktop seams (see desktop.h).
#include "qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

#include "app/desktop/application_title.h"

namespace kestrium::app {

sheets::Engine engineSetting(const SettingsStore& settings) {
    // Any value other than "office", after trimming and lower-casing, selects the built-in engine,
    // and so does a missing key; " Office " picks Office, while "excel" picks Builtin.
    const QString value = settings.read(kEngineKey, "builtin").trimmed().toLower();
    return value == "office" ? sheets::Engine::Office : sheets::Engine::Builtin;
}

QString supportEmailSetting(const SettingsStore& settings) {
    const QString value = settings.read(kSupportEmailKey, kDefaultSupportEmail).trimmed();
    // A key that is present but blank would leave the report box naming no address, so it also
    // falls back to the default.
    return value.isEmpty() ? QString(kDefaultSupportEmail) : value;
}

QWidget* QtMessageBoxes::parentWidget() const {
    // A QPointer turns null once its widget is destroyed, so boxes then open over whichever window
    // is active, or over none.
    return m_parent ? m_parent.data() : QApplication::activeWindow();
}

void QtMessageBoxes::information(const QString& text) {
    // Information and question boxes carry the application's title and no icon; only error() takes
    // its title from the caller and shows the warning icon.
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parentWidget());
    box.exec();
}

bool QtMessageBoxes::question(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, parentWidget());
    // Any result other than Yes counts as a no.
    return box.exec() == QMessageBox::Yes;
}

void QtMessageBoxes::error(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parentWidget());
    box.exec();
}

QStringList QtFileDialogs::openFileNames(const QString& caption, const QString& folder,
                                         const QString& filter) {
    // An empty list means the dialog was cancelled.
    return QFileDialog::getOpenFileNames(m_parent, caption, folder, filter);
}

QString QtFileDialogs::saveFileName(const QString& caption, const QString& folder,
                                    const QString& filter) {
    // The window asks its own question before it replaces a file.
    return QFileDialog::getSaveFileName(m_parent, caption, folder, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtFileDialogs::existingFolder(const QString& caption, const QString& folder) {
    // Returns an empty string when the user cancels.
    return QFileDialog::getExistingDirectory(m_parent, caption, folder);
}

void QtClipboard::clear() {
    QGuiApplication::clipboard()->clear();
}

void QtClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString QtClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

bool QtDesktopShell::openPath(const QString& path) {
    // Going through a file URL keeps characters such as spaces or '#' from being read as URL
    // syntax; the result says whether the desktop accepted the URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QtSettingsStore::QtSettingsStore() : QtSettingsStore(defaultFilePath()) {}

// The group opened here stays open for the store's whole life, so every key read, written or
// tested falls inside that section.
QtSettingsStore::QtSettingsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    // A damaged file reads as far as it can be parsed; whatever is missing takes its default.
    m_settings->beginGroup(kSettingsSection);
}

QString QtSettingsStore::defaultFilePath() {
    // Looked up on every start, so XDG_CONFIG_HOME is honoured.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The folder and the file are both named after kSettingsApplication, under the user's
    // configuration folder.
    return config + "/" + kSettingsApplication + "/" + kSettingsApplication + ".ini";
}

bool QtSettingsStore::contains(const QString& key) const {
    return m_settings->contains(key);
}

QString QtSettingsStore::read(const QString& key, const QString& fallback) const {
    // An absent key returns the fallback without calling value(), so a stored empty string still
    // reads as empty rather than as the default.
    if (!m_settings->contains(key)) return fallback;
    const QVariant value = m_settings->value(key);
    // A hand-edited value with unquoted commas comes back as a list: keep it as typed.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(", ");
    // A stored value that cannot be turned into text reads as if it were missing.
    if (!value.canConvert<QString>()) return fallback;
    return value.toString();
}

void QtSettingsStore::write(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    // sync() writes the file now, so a failure shows up in status() here rather than at exit.
    m_settings->sync();
    // Only an access error throws; any other status lets the write pass silently.
    if (m_settings->status() == QSettings::AccessError) {
        throw std::runtime_error("cannot write the settings file '" +
                                 QDir::toNativeSeparators(m_settings->fileName()).toStdString() +
                                 "'");
    }
}

bool BridgeSpreadsheetApp::available(sheets::Engine engine) const {
    // These forward unchanged to the sheets functions and only adapt them to the SpreadsheetApp
    // interface.
    return sheets::engineAvailable(engine);
}

bool BridgeSpreadsheetApp::running() const {
    return sheets::spreadsheetAppRunning();
}

bool BridgeSpreadsheetApp::needsOfficeEngine(const std::filesystem::path& file) const {
    return sheets::needsOfficeEngine(file);
}

}  // namespace kestrium::app
