// Fakes of the desktop seams for the window tests: they record every call and give scripted
// answers, so no dialog opens.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/desktop/desktop.h"

// Readable values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// Prints a list as { "a" "b" }, and an empty list as { }.
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{";
    for (const QString& text : texts) *out << " \"" << text.toStdString() << "\"";
    *out << " }";
}

namespace kestrium::app::testing {

// One message box as it was shown; title stays empty except for errors, since only error() takes
// one.
struct ShownBox {
    enum Kind { Information, Question, Error } kind;
    QString text;
    QString title;
    bool operator==(const ShownBox&) const = default;
};

// Every call goes through show(), so shown keeps each box in the order asked, whatever its kind,
// and whileOpen sees each one.
class FakeMessageBoxes : public MessageBoxes {
public:
    void information(const QString& text) override { show({ShownBox::Information, text, {}}); }
    // Answers are used front first: with answers {true, false}, the first question gets Yes, the
    // second No, and any later one Yes again.
    bool question(const QString& text) override {
        show({ShownBox::Question, text, {}});
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void error(const QString& text, const QString& title) override {
        show({ShownBox::Error, text, title});
    }

    // Only the texts, in the order shown; kind and title are dropped.
    QStringList texts() const {
        QStringList out;
        for (const ShownBox& box : shown) out.append(box.text);
        return out;
    }

    std::vector<ShownBox> shown;
    std::deque<bool> answers;                        // for question(); Yes when none is left
    std::function<void(const ShownBox&)> whileOpen;  // runs as if the user acted before OK

private:
    // The box is recorded before whileOpen runs, so the callback already finds it at the back of
    // shown.
    void show(const ShownBox& box) {
        shown.push_back(box);
        if (whileOpen) whileOpen(box);
    }
};

// A dialog as it was asked for: which one ("open", "save", "folder"), caption, folder, filter.
struct DialogCall {
    QString kind;
    QString caption;
    QString folder;
    QString filter;
    bool operator==(const DialogCall&) const = default;
};

// Each call records a DialogCall and returns its answer field unchanged; answers are not used up,
// so repeated calls get the same result until a test changes it.
class FakeFileDialogs : public FileDialogs {
public:
    QStringList openFileNames(const QString& caption, const QString& folder,
                              const QString& filter) override {
        calls.push_back({"open", caption, folder, filter});
        return openAnswer;
    }
    QString saveFileName(const QString& caption, const QString& folder,
                         const QString& filter) override {
        calls.push_back({"save", caption, folder, filter});
        return saveAnswer;
    }
    QString existingFolder(const QString& caption, const QString& folder) override {
        // The folder chooser takes no filter, so the recorded filter is empty.
        calls.push_back({"folder", caption, folder, {}});
        return folderAnswer;
    }
    QStringList openAnswer;
    QString saveAnswer;
    QString folderAnswer;
    std::vector<DialogCall> calls;
};

// Holds only the latest text; clear() leaves it empty.
class FakeClipboard : public Clipboard {
public:
    void clear() override { m_text.clear(); }
    void setText(const QString& text) override { m_text = text; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

class FakeDesktopShell : public DesktopShell {
public:
    // Records the path and always reports success, so nothing is ever opened.
    bool openPath(const QString& path) override {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

class FakeSettingsStore : public SettingsStore {
public:
    // Unlike write(), these never throw, so reads still work while failWrites is set.
    bool contains(const QString& key) const override { return values.contains(key); }
    QString read(const QString& key, const QString& fallback) const override {
        // The fallback is used only when the key is absent; a stored empty value is returned as
        // empty.
        return values.contains(key) ? values.value(key) : fallback;
    }
    void write(const QString& key, const QString& value) override {
        // The throw comes before any change, so a failed write leaves both values and writes
        // untouched.
        if (failWrites) throw std::runtime_error("cannot write the settings file");
        values.insert(key, value);
        // Kept as "key=value" in call order, e.g. write("LastFolder", "/x") adds "LastFolder=/x";
        // values holds only the last value per key.
        writes.append(key + "=" + value);
    }
    QHash<QString, QString> values;
    QStringList writes;
    bool failWrites = false;
};

class FakeSpreadsheetApp : public SpreadsheetApp {
public:
    // The engine asked about is ignored: one flag answers for all.
    bool available(sheets::Engine) const override { return isAvailable; }
    bool running() const override { return isRunning; }
    bool needsOfficeEngine(const std::filesystem::path& file) const override {
        // A file needs the office engine only if its path is in officeOnly.
        return officeOnly.contains(file);
    }
    bool isAvailable = true;
    bool isRunning = false;
    std::set<std::filesystem::path> officeOnly;  // files only the office engine reads
};

// All fakes together, and the Desktop that hands them to a window.
struct FakeDesktop {
    FakeMessageBoxes messages;
    FakeFileDialogs files;
    FakeClipboard clipboard;
    FakeDesktopShell shell;
    FakeSettingsStore settings;
    FakeSpreadsheetApp spreadsheet;
    Desktop desktop() { return Desktop{messages, files, clipboard, shell, settings, spreadsheet}; }
};

}  // namespace kestrium::app::testing
