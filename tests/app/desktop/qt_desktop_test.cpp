// The settings store on a real file in a temporary folder, and the two settings of our own.
#include "app/desktop/qt_desktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fake_desktop.h"

namespace kestrium::app {
namespace {

// The default path is the configuration folder taken from XDG_CONFIG_HOME, then a subfolder and
// file named after the program. The old value is put back afterwards, and because EXPECT does not
// abort, that also happens when the check fails.
TEST(QtSettingsStore, FollowsTheConfigurationFolder) {
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(QtSettingsStore::defaultFilePath(), dir.path() + "/Ternwick/Ternwick.ini");
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(QtSettingsStore, WritesThroughAndReadsBackWithDefaults) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/Ternwick/Ternwick.ini";
    {
        QtSettingsStore store(file);
        // A key never written is absent: read gives the default passed, or an empty text when no
        // default is passed.
        EXPECT_FALSE(store.contains("Text1"));
        EXPECT_EQ(store.read("Text1", "fallback"), "fallback");
        EXPECT_EQ(store.read("Phrases5"), "");
        store.write("Phrases5", "1");
        store.write("Text1", "20, 21");
        store.write("LastFolder", "/home/ann/My Books");
        store.write("Snapshot", "");
        // Written at once: the file holds it before the store goes away.
        QtSettingsStore other(file);
        EXPECT_EQ(other.read("Phrases5"), "1");
    }
    // A fresh store opened on the same file after the first one has gone shows that every written
    // value outlived it.
    QtSettingsStore store(file);
    EXPECT_EQ(store.read("Phrases5", "0"), "1");
    EXPECT_EQ(store.read("Text1"), "20, 21");
    EXPECT_EQ(store.read("LastFolder"), "/home/ann/My Books");
    // An empty stored text is still stored: the default does not replace it.
    EXPECT_TRUE(store.contains("Snapshot"));
    EXPECT_EQ(store.read("Snapshot", "x"), "");
    // The raw bytes are read to check the section name, which the store chooses itself rather than
    // taking it from the caller.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("Orvan"));  // the section is named after the product
}

// Each damaged content is written over the same file in turn. The store must give defaults from it
// and still accept a write without throwing.
TEST(QtSettingsStore, DamagedFileGivesDefaults) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/Ternwick.ini";
    const QByteArray damaged[] = {
        QByteArray("\x00\xff\xfe[[[Orvan\n=\n\x01\x02", 14),
        QByteArray("[Orvan Kelmo Vastrelion Ulst Tolvane Kestrium\nPhrases0=\"unterminated\n"),
        QByteArray(100000, '\xff'),
    };
    for (const QByteArray& bytes : damaged) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        QtSettingsStore store(file);
        EXPECT_EQ(store.read("Text1", "d"), "d");
        // engineSetting and supportEmailSetting fall back to Builtin and kDefaultSupportEmail when
        // the file gives them nothing usable.
        EXPECT_EQ(engineSetting(store), sheets::Engine::Builtin);
        EXPECT_EQ(supportEmailSetting(store), kDefaultSupportEmail);
        EXPECT_NO_THROW(store.write("Text1", "3"));
    }
}

TEST(QtSettingsStore, UnwritableFileIsAFailure) {
    QTemporaryDir dir;
    // A folder where the file should be: nothing can be written.
    const QString file = dir.path() + "/Ternwick.ini";
    // mkpath makes a folder at the file's own path, so the file cannot be opened for writing, and
    // write throws runtime_error rather than failing silently.
    ASSERT_TRUE(QDir().mkpath(file));
    QtSettingsStore store(file);
    EXPECT_THROW(store.write("Text1", "2"), std::runtime_error);
}

TEST(Settings, EngineAndSupportAddress) {
    testing::FakeSettingsStore store;
    EXPECT_EQ(engineSetting(store), sheets::Engine::Builtin);
    EXPECT_EQ(supportEmailSetting(store), "support@kestrium.example");
    // The engine value is trimmed before it is matched, so " Office " picks Office. An unknown
    // word, or an address that is only blanks, falls back to the defaults.
    store.values["Engine"] = " Office ";
    store.values["SupportEmail"] = "help@example.org";
    EXPECT_EQ(engineSetting(store), sheets::Engine::Office);
    EXPECT_EQ(supportEmailSetting(store), "help@example.org");
    store.values["Engine"] = "something";
    store.values["SupportEmail"] = "  ";
    EXPECT_EQ(engineSetting(store), sheets::Engine::Builtin);
    EXPECT_EQ(supportEmailSetting(store), "support@kestrium.example");
}

}  // namespace
}  // namespace kestrium::app
