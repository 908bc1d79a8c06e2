/*
 * Standalone helpers for save names, with no shared state: path conversion, a missing extension
 * and the overwrite question.
 */
#include "save_names.h"

#include <QFile>
#include <QFileInfo>

namespace kestrium::app {

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString withExtension(const QString& path, const QString& extension) {
    const QString name = QFileInfo(path).fileName();
    // mid(1) skips a leading dot, so ".profile" gets the extension while "a.csv" is kept; an empty
    // file name, from a path ending in a slash, is returned unchanged.
    if (name.isEmpty() || name.mid(1).contains('.')) return path;
    return path + extension;
}

QString overwriteQuestion(const QString& path) {
    return "Are you sure you wish to overwrite " + path + " ?";
}

}  // namespace kestrium::app
