// The real desktop: Qt message boxes and dialogs, the system clipboard, the desktop's opener,
// settings in an INI file under the user's configuration folder, and the spreadsheet engine's checks.
#pragma once

#include <QPointer>
#include <QSettings>
#include <QWidget>
#include <memory>

#include "app/desktop/desktop.h"

namespace kestrium::app {

class QtMessageBoxes : public MessageBoxes {
public:
    // Boxes open over `parent` (the main window once it exists).
    void setParent(QWidget* parent) { m_parent = parent; }
    void information(const QString& text) override;
    bool question(const QString& text) override;
    void error(const QString& text, const QString& title) override;

private:
    QWidget* parentWidget() const;
    QPointer<QWidget> m_parent;
};

class QtFileDialogs : public FileDialogs {
public:
    void setParent(QWidget* parent) { m_parent = parent; }
    QStringList openFileNames(const QString& caption, const QString& folder,
                              const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString existingFolder(const QString& caption, const QString& folder) override;

private:
    QPointer<QWidget> m_parent;
};

class QtClipboard : public Clipboard {
public:
    void clear() override;
    void setText(const QString& text) override;
    QString text() const override;
};

class QtDesktopShell : public DesktopShell {
public:
    bool openPath(const QString& path) override;
};

// Settings in "<config>/Ternwick/Ternwick.ini" (the configuration folder follows
// XDG_CONFIG_HOME), under the section named after the product.
class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore();
    explicit QtSettingsStore(const QString& filePath);
    static QString defaultFilePath();

    bool contains(const QString& key) const override;
    QString read(const QString& key, const QString& fallback = {}) const override;
    void write(const QString& key, const QString& value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

class BridgeSpreadsheetApp : public SpreadsheetApp {
public:
    bool available(sheets::Engine engine) const override;
    bool running() const override;
    bool needsOfficeEngine(const std::filesystem::path& file) const override;
};

}  // namespace kestrium::app
