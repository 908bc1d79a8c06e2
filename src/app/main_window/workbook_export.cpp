/*
 * Copies the results list for the workbook export and manages the temporary folders that shown
 * workbooks are written into. ResultsSnapshot keeps the captions of at most kResultsColumnCount
 * columns. For each row it keeps either the index of that row's copy in a list of ticked rows, or
 * a not-ticked marker. WorkbookFolders makes one private parent folder on first use, sweeps stale
 * folders of the same pattern at that moment, and then hands out numbered subfolders inside it.
 */
#include "workbook_export.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include <unistd.h>

#include "app/desktop/procedure.h"
#include "app/desktop/save_names.h"
#include "app/main_window/results_model.h"

namespace kestrium::app {

ResultsSnapshot::ResultsSnapshot(const ResultsModel& model) {
    const int columns = std::min(model.columnCount(), results::kResultsColumnCount);
    for (int c = 0; c < columns; ++c) {
        m_captions.push_back(model.columnCaption(c).toStdString());
    }
    const std::vector<ResultRow>& rows = model.rows();
    m_slot.assign(rows.size(), kNotTicked);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!model.isTicked(static_cast<int>(i))) continue;
        // The slot is the ticked list's size before the append. With rows 0 and 3 ticked out of 4,
        // m_slot becomes {0, none, none, 1}.
        m_slot[i] = static_cast<uint32_t>(m_ticked.rowCount());
        m_ticked.append(rows[i], true);
    }
}

WorkbookFolders::WorkbookFolders() = default;

WorkbookFolders::~WorkbookFolders() {
    // Turning off auto-remove leaves the folder on disk for a viewer. Otherwise QTemporaryDir
    // deletes it with this object.
    if (m_folder && m_keep) m_folder->setAutoRemove(false);
}

QString WorkbookFolders::newFolder() {
    if (!m_folder) {
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrium-XXXXXX");
        // The sweep runs only when the parent folder is first made. Passing that folder's own path
        // keeps it out of the sweep.
        if (m_folder->isValid()) removeStaleWorkbookFolders(QDir::tempPath(), m_folder->path());
    }
    if (!m_folder->isValid()) {
        const QString cause = m_folder->errorString();
        m_folder.reset();  // tried again on the next press
        throw Failure("cannot create a temporary folder in '" +
                      QDir::toNativeSeparators(QDir::tempPath()) + "': " + cause);
    }
    // Subfolders are named 1, 2, 3 and so on under the parent, one per call.
    const QString name = QString::number(++m_made);
    if (!QDir(m_folder->path()).mkdir(name)) {
        throw Failure("cannot create a temporary folder in '" + m_folder->path() + "'");
    }
    return m_folder->path() + "/" + name;
}

void removeStaleWorkbookFolders(const QString& tempPath, const QString& keep) {
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-7);
    const QFileInfoList folders = QDir(tempPath).entryInfoList(
        {"kestrium-??????"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& info : folders) {
        // Folders of other users and links are skipped, so only this user's own folders are
        // removed.
        if (info.isSymLink() || info.ownerId() != ::getuid()) continue;
        if (QDir(info.absoluteFilePath()) == QDir(keep)) continue;
        bool stale = info.lastModified().toUTC() < before;
        // A folder counts as stale only if it and every entry beneath it are older than seven
        // days. The loop stops at the first newer entry.
        QDirIterator it(info.absoluteFilePath(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (stale && it.hasNext()) {
            it.next();
            stale = it.fileInfo().lastModified().toUTC() < before;
        }
        if (stale) QDir(info.absoluteFilePath()).removeRecursively();
    }
}

QString withWorkbookExtension(const QString& path) {
    return withExtension(path, ".xlsx");
}

}  // namespace kestrium::app
