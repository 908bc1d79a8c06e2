// The window's seams to the desktop: message boxes, file and folder dialogs, the clipboard,
// opening files with the desktop, the settings store and the spreadsheet engine. The window
// receives them at construction; qt_desktop.cpp holds the real ones, tests bring fakes.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

#include "sheets/open_workbook.h"

namespace kestrium::app {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A box with an OK button and the application title as caption.
    virtual void information(const QString& text) = 0;
    // A Yes/No box with the application title as caption; true for Yes.
    virtual bool question(const QString& text) = 0;
    // A box with the warning icon, an OK button and its own caption.
    virtual void error(const QString& text, const QString& title) = 0;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Empty list or text when the user cancels.
    virtual QStringList openFileNames(const QString& caption, const QString& folder,
                                      const QString& filter) = 0;
    // Asks nothing when the chosen file exists: the caller asks its own question.
    virtual QString saveFileName(const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString existingFolder(const QString& caption, const QString& folder) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Opens a file or a folder with the desktop's default application; false when that fails.
    virtual bool openPath(const QString& path) = 0;
};

// Per-user text values kept between runs. A failing write throws std::runtime_error.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual bool contains(const QString& key) const = 0;
    // The stored text, even when empty; `fallback` when the key is absent.
    virtual QString read(const QString& key, const QString& fallback = {}) const = 0;
    virtual void write(const QString& key, const QString& value) = 0;
};

// The spreadsheet engine as the window sees it.
class SpreadsheetApp {
public:
    virtual ~SpreadsheetApp() = default;
    virtual bool available(sheets::Engine engine) const = 0;
    // Whether a spreadsheet application of this user runs now.
    virtual bool running() const = 0;
    // Whether the file is of a kind only the office engine reads, so that a run with the built-in
    // engine hands it to the office application all the same.
    virtual bool needsOfficeEngine(const std::filesystem::path& file) const = 0;
};

// Everything the window reaches outside itself. The references must outlive the window.
struct Desktop {
    MessageBoxes& messages;
    FileDialogs& files;
    Clipboard& clipboard;
    DesktopShell& shell;
    SettingsStore& settings;
    SpreadsheetApp& spreadsheet;
};

// Where the settings live, and our two settings beyond the window's own.
inline constexpr const char* kSettingsApplication = "Ternwick";
inline constexpr const char* kSettingsSection = "Orvan Kelmo Vastrelion Ulst Tolvane Kestrium";
inline constexpr const char* kEngineKey = "Engine";              // "builtin" or "office"
inline constexpr const char* kSupportEmailKey = "SupportEmail";  // shown in error reports
inline constexpr const char* kDefaultSupportEmail = "support@kestrium.example";

// The engine named by the "Engine" setting; anything but "office" means the built-in one.
sheets::Engine engineSetting(const SettingsStore& settings);
QString supportEmailSetting(const SettingsStore& settings);

}  // namespace kestrium::app
